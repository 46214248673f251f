#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using tools::NgramEntry;
using tools::NgramEntryKind;
using Lattice = std::vector<std::vector<Edge>>;
using ScoredPath = PinyinEngine::ScoredPath;
using Texts = std::vector<std::string>;

using test::pairOf;
using test::table;
using test::unigramOf;

std::vector<std::string> unitsOf(std::string_view keys) {
  std::vector<std::string> out;
  for (const char k : keys) out.emplace_back(1, k);
  return out;
}

Edge edgeOf(int64_t start, int64_t end, std::string word, std::vector<std::string> syllables,
            int64_t score, bool predicted = false) {
  return {.start = start,
          .end = end,
          .word = std::move(word),
          .syllables = std::move(syllables),
          .score = score,
          .predicted = predicted};
}

// The edges laid out by start position over n keys.
Lattice latticeOf(int64_t n, const std::vector<Edge>& edges) {
  Lattice out(static_cast<size_t>(n));
  for (const auto& e : edges) out[static_cast<size_t>(e.start)].push_back(e);
  return out;
}

std::string textOf(const std::vector<Edge>& path) {
  std::string out;
  for (const auto& e : path) out += e.word;
  return out;
}

Texts sortedTexts(const std::vector<ScoredPath>& paths) {
  Texts out;
  for (const auto& p : paths) out.push_back(textOf(p.path));
  std::sort(out.begin(), out.end());
  return out;
}

// Texts of the variants that split the input into more edges than `edges`.
Texts textsWithMoreEdgesThan(const std::vector<ScoredPath>& paths, size_t edges) {
  Texts out;
  for (const auto& p : paths) {
    if (p.path.size() > edges) out.push_back(textOf(p.path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Keys 64426 ("ni hao") with 你, 泥 and 米 on 64 and 好 and 号 on 426.
class T9Substitutions : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"你好", {"ni", "hao"}, -1000},
                                         {"拟好", {"ni", "hao"}, -4000},
                                         {"妮好", {"ni", "hao"}, -4500},
                                         {"你", {"ni"}, -2000},
                                         {"泥", {"ni"}, -3000},
                                         {"米", {"mi"}, -2500},
                                         {"好", {"hao"}, -2000},
                                         {"号", {"hao"}, -3000},
                                         {"吗", {"ma"}, -2000},
                                         {"妈", {"ma"}, -2200},
                                         {"嘛", {"ma"}, -2600},
                                         {"马", {"ma"}, -2400},
                                         {"西", {"xi"}, -2000},
                                         {"子", {"zi"}, -1500},
                                         {"一", {"yi"}, -2500}});
    ASSERT_NE(engine_, nullptr);
    test::changeModels(*engine_, [&](ConversionModels& models) {
      models.bigram = table(folder_, "bigram.bin",
                            {unigramOf("你好", -3000), unigramOf("你", -3500),
                             unigramOf("好", -3600), pairOf("你", "好", -200)});
      models.charLM = table(folder_, "charlm.bin",
                            {pairOf("^", "泥", -1000), pairOf("^", "米", -5000),
                             pairOf("大", "米", -500), pairOf("大", "泥", -6000)});
    });
    ctx.setLayout(KeyLayout::nineKey());
    useKeys("64426");
  }

  void useKeys(std::string_view keys) {
    ctx.t9Units = unitsOf(keys);
    ctx.t9Forced.clear();
  }

  // The path the beam search returns for exactly these lattice edges (its edges adjusted).
  std::vector<Edge> decoded(const std::vector<Edge>& edges, int64_t n) {
    const auto paths = engine_->beamSearch(ctx, engine_->caches(), latticeOf(n, edges), n,
                                           engine_->models()->bigram, false);
    EXPECT_FALSE(paths.empty());
    return paths.empty() ? std::vector<Edge>{} : paths.front().path;
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
  const Edge ni_ = edgeOf(0, 2, "你", {"ni"}, -2000);
  const Edge hao_ = edgeOf(2, 5, "好", {"hao"}, -2000);
  const Edge nihao_ = edgeOf(0, 5, "你好", {"ni", "hao"}, -1000);
  const std::vector<Edge> full_ = {ni_,
                                   edgeOf(0, 2, "泥", {"ni"}, -3000),
                                   edgeOf(0, 2, "米", {"mi"}, -2500),
                                   nihao_,
                                   edgeOf(0, 5, "拟好", {"ni", "hao"}, -4000),
                                   edgeOf(0, 5, "妮好", {"ni", "hao"}, -4500),
                                   edgeOf(0, 5, "拟好吗", {"ni", "hao", "ma"}, -5000, true),
                                   hao_,
                                   edgeOf(2, 5, "号", {"hao"}, -3000)};
};

TEST_F(T9Substitutions, OffersSpanWordsMergesAndCharactersScoredAsTheBeamScoresThem) {
  test::changeSwitches(*engine_, [](auto& s) { s.chainCheck = true; });
  engine_->clearProfile();
  const auto found = engine_->nineKey().t9Substitutions(
      ctx, decoded({ni_, hao_}, 5), latticeOf(5, full_), 5, engine_->models()->bigram);
  // Span words 泥, 米 and 号; merges 你好 and 拟好 (the best two of three); characters 泥, 米
  // and 号 again, read from the lexicon.
  EXPECT_EQ(sortedTexts(found),
            (Texts{"你号", "你号", "你好", "拟好", "泥好", "泥好", "米好", "米好"}));
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                             [](const auto& a, const auto& b) { return a.score > b.score; }));
  EXPECT_EQ(engine_->profile()["chain.checked"], 8);
  EXPECT_EQ(engine_->profile()["chain.mismatch"], 0);

  // A variant and the beam search over its own edges agree.
  for (const auto& p : found) {
    if (textOf(p.path) != "你号" || p.path.size() != 2) continue;
    const auto paths = engine_->beamSearch(ctx, engine_->caches(),
                                           latticeOf(5, {ni_, edgeOf(2, 5, "号", {"hao"}, -3000)}),
                                           5, engine_->models()->bigram, false);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(p.score, paths.front().score);
    EXPECT_EQ(p.path, paths.front().path);
  }
}

// The nine-key decode adds the variants between the beam search and the rerank: each new text
// once, after the beam's best and ordered by score with the beam's other paths. A held-back
// rerank or legacy mode leaves the beam's paths as they are.
TEST_F(T9Substitutions, TheNineKeyDecodeAddsEachNewVariantAfterTheBeamsBest) {
  const Lattice lattice = latticeOf(5, full_);
  const auto texts = [](const std::vector<ScoredPath>& paths) {
    Texts out;
    for (const auto& p : paths) out.push_back(textOf(p.path));
    return out;
  };
  const auto beam = engine_->decoder().beamPaths(ctx, engine_->caches(), lattice, 5);
  const auto decoded = engine_->nineKey().decodeT9(ctx, lattice, 5);
  ASSERT_FALSE(beam.empty());
  ASSERT_GT(decoded.size(), beam.size());
  EXPECT_EQ(decoded.front(), beam.front());
  EXPECT_TRUE(std::is_sorted(decoded.begin() + 1, decoded.end(),
                             [](const auto& a, const auto& b) { return a.score > b.score; }));
  Texts all = texts(decoded);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (const auto& text : texts(beam)) {
    EXPECT_TRUE(std::binary_search(all.begin(), all.end(), text)) << text;
  }

  struct Case {
    const char* name;
    std::function<void(PinyinEngine&, DecodeContext&)> setUp;
  };
  const Case cases[] = {
      {"rerank deferred", [](PinyinEngine&, DecodeContext& c) { c.deferNeuralRerank = true; }},
      {"rerank suspended", [](PinyinEngine&, DecodeContext& c) { c.rerankSuspended = true; }},
      {"legacy mode", [](PinyinEngine& e, DecodeContext&) { e.tuning().legacyMode = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeContext held;
    held.setLayout(KeyLayout::nineKey());
    held.t9Units = ctx.t9Units;
    c.setUp(*engine_, held);
    const auto heldBeam = engine_->decoder().beamPaths(held, engine_->caches(), lattice, 5);
    EXPECT_EQ(engine_->nineKey().decodeT9(held, lattice, 5), heldBeam);
    engine_->tuning().legacyMode = false;
  }
}

TEST_F(T9Substitutions, RebuildsAWordAroundAReplacedCharacter) {
  struct Case {
    const char* name;
    Edge word;
    Texts spanWords;   // one-edge variants
    Texts characters;  // variants split into single characters
  };
  const Case cases[] = {
      {"你好", nihao_, {"妮好", "拟好"}, {"你号", "泥好", "米好"}},
      // 妮 has no one-character reading, so 好 cannot be replaced inside 妮好.
      {"妮好",
       edgeOf(0, 5, "妮好", {"ni", "hao"}, -4500),
       {"你好", "拟好"},
       {"你好", "泥好", "米好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = engine_->nineKey().t9Substitutions(
        ctx, decoded({c.word}, 5), latticeOf(5, full_), 5, engine_->models()->bigram);
    Texts spans;
    for (const auto& p : found) {
      if (p.path.size() == 1) spans.push_back(textOf(p.path));
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, c.spanWords);
    EXPECT_EQ(textsWithMoreEdgesThan(found, 1), c.characters);
  }
}

TEST_F(T9Substitutions, SettingsAndBaseShapesSwitchStepsOff) {
  struct Case {
    const char* name;
    std::function<void(PinyinEngine&, DecodeContext&)> setUp;
    std::vector<Edge> base;  // lattice edges, decoded before use
    size_t total;
    int characters;  // variants with more edges than the base; -1 when not fixed
  };
  const auto predictedWord = edgeOf(0, 5, "你好", {"ni", "hao"}, -1000, /*predicted=*/true);
  const auto unevenWord = edgeOf(0, 5, "你好", {"nihao"}, -1000);
  const Case cases[] = {
      {"defaults", [](PinyinEngine&, DecodeContext&) {}, {nihao_}, 5, 3},
      {"no character model",
       [](PinyinEngine& e, DecodeContext&) {
         test::setModel(e, &ConversionModels::charLM, nullptr);
       },
       {nihao_},
       2,
       0},
      {"no character readings",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubChars = 0; },
       {nihao_},
       2,
       0},
      {"one reading per slot",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubChars = 1; },
       {nihao_},
       4,
       2},
      {"no span words",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubPerSpan = 0; },
       {nihao_},
       3,
       3},
      {"negative span words",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubPerSpan = -2; },
       {nihao_},
       3,
       3},
      {"keep two",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubKeep = 2; },
       {nihao_},
       2,
       -1},
      {"keep none",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubKeep = 0; },
       {nihao_},
       0,
       0},
      {"negative keep",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9SubKeep = -1; },
       {nihao_},
       0,
       0},
      {"predicted base word", [](PinyinEngine&, DecodeContext&) {}, {predictedWord}, 1, 0},
      {"word and syllables differ", [](PinyinEngine&, DecodeContext&) {}, {unevenWord}, 2, 0},
      {"one character",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.t9Units = unitsOf("64"); },
       {ni_},
       2,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setUp(*engine_, ctx);
    const int64_t n = c.base.back().end;
    auto lattice = full_;
    for (const auto& e : c.base) lattice.push_back(e);
    std::erase_if(lattice, [&](const Edge& e) { return e.end > n; });
    const auto found = engine_->nineKey().t9Substitutions(ctx, c.base, latticeOf(n, lattice), n,
                                                          engine_->models()->bigram);
    EXPECT_EQ(found.size(), c.total);
    if (c.characters >= 0) {
      EXPECT_EQ(textsWithMoreEdgesThan(found, c.base.size()).size(),
                static_cast<size_t>(c.characters));
    }
  }
}

TEST_F(T9Substitutions, RefusesLongOrUnspelledBases) {
  std::vector<Edge> thirteen;
  Lattice lattice(13);
  for (int64_t i = 0; i < 13; ++i) {
    thirteen.push_back(edgeOf(i, i + 1, "一", {"yi"}, -1000));
    lattice[static_cast<size_t>(i)] = {thirteen.back(), edgeOf(i, i + 1, "子", {"zi"}, -900)};
  }
  EXPECT_TRUE(engine_->nineKey()
                  .t9Substitutions(ctx, thirteen, lattice, 13, engine_->models()->bigram)
                  .empty());

  const std::vector<Edge> unspelled = {ni_, edgeOf(2, 5, "426", {}, -40000)};
  EXPECT_TRUE(
      engine_->nineKey()
          .t9Substitutions(ctx, unspelled, latticeOf(5, full_), 5, engine_->models()->bigram)
          .empty());
  EXPECT_TRUE(engine_->nineKey()
                  .t9Substitutions(ctx, {ni_, hao_}, latticeOf(5, full_), 5, nullptr)
                  .empty());
  EXPECT_TRUE(engine_->nineKey()
                  .t9Substitutions(ctx, {}, latticeOf(5, full_), 5, engine_->models()->bigram)
                  .empty());
}

TEST_F(T9Substitutions, ClosingParticleIsReplacedOnlyByParticles) {
  useKeys("6442662");
  const auto ma = [](std::string word) { return edgeOf(5, 7, std::move(word), {"ma"}, -2000); };
  const std::vector<Edge> tails = {ma("吗"), ma("妈"), ma("嘛"), ma("马")};
  struct Case {
    const char* last;
    Texts endings;
  };
  const Case cases[] = {
      {"吗", {"嘛"}},
      {"马", {"吗", "嘛", "妈"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    std::vector<Edge> lattice = {nihao_};
    lattice.insert(lattice.end(), tails.begin(), tails.end());
    const auto found = engine_->nineKey().t9Substitutions(
        ctx, decoded({nihao_, ma(c.last)}, 7), latticeOf(7, lattice), 7, engine_->models()->bigram);
    Texts endings;
    for (const auto& p : found) {
      const auto& word = p.path.back().word;
      if (word != c.last && std::find(endings.begin(), endings.end(), word) == endings.end()) {
        endings.push_back(word);
      }
    }
    std::sort(endings.begin(), endings.end());
    EXPECT_EQ(endings, c.endings);
  }
}

TEST_F(T9Substitutions, NeverPutsASuffixCharacterFirst) {
  // 子, 西 and 一 share the keys 94; 子 may replace 西 only after the first character.
  struct Case {
    const char* keys;
    std::vector<Edge> base;
    Texts expected;
  };
  const Case cases[] = {
      {"94426",
       {edgeOf(0, 2, "西", {"xi"}, -2000), edgeOf(2, 5, "好", {"hao"}, -2000)},
       {"一好", "西号"}},
      {"42694",
       {edgeOf(0, 3, "好", {"hao"}, -2000), edgeOf(3, 5, "西", {"xi"}, -2000)},
       {"号西", "好一", "好子"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    useKeys(c.keys);
    const auto found = engine_->nineKey().t9Substitutions(
        ctx, decoded(c.base, 5), latticeOf(5, c.base), 5, engine_->models()->bigram);
    EXPECT_EQ(sortedTexts(found), c.expected);
  }
}

TEST_F(T9Substitutions, LeftContextChoosesTheFirstCharactersReading) {
  test::setModel(*engine_, &ConversionModels::charTri,
                 table(folder_, "chartri.bin", {pairOf("吃大", "泥", -100)}));
  engine_->tuning().t9SubChars = 1;
  struct Case {
    const char* context;
    bool useContext;
    const char* expected;
  };
  const Case cases[] = {
      {"", true, "泥好"},      // after "^"
      {"大", true, "米好"},    // after 大 (and "^" before it)
      {"吃大", true, "泥好"},  // after 吃大
      {"大", false, "泥好"},   // context switched off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.context) + (c.useContext ? "" : " off"));
    engine_->tuning().useContext = c.useContext;
    engine_->setLeftContext(c.context);
    const auto found = engine_->nineKey().t9Substitutions(
        ctx, decoded({ni_, hao_}, 5), latticeOf(5, {ni_, hao_}), 5, engine_->models()->bigram);
    EXPECT_EQ(sortedTexts(found), (Texts{"你号", c.expected}));
  }
}

}  // namespace
}  // namespace torvik
