#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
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

using test::backoffOf;
using test::pairOf;
using test::table;
using test::unigramOf;

struct EdgeSpec {
  int64_t start;
  int64_t end;
  std::string word;
  std::vector<std::string> syllables;
  int64_t score;
  int64_t penalty = 0;
  bool sideOnly = false;
  int64_t lateCost = 0;
};

Lattice latticeOf(int64_t n, const std::vector<EdgeSpec>& specs) {
  Lattice out(static_cast<size_t>(n));
  for (const auto& s : specs) {
    out[static_cast<size_t>(s.start)].push_back({.start = s.start,
                                                 .end = s.end,
                                                 .word = s.word,
                                                 .syllables = s.syllables,
                                                 .score = s.score,
                                                 .penalty = s.penalty,
                                                 .lateCost = s.lateCost,
                                                 .sideOnly = s.sideOnly});
  }
  return out;
}

std::string textOf(const std::vector<Edge>& path) {
  std::string out;
  for (const auto& e : path) out += (out.empty() ? "" : " ") + e.word;
  return out;
}

std::vector<std::string> textsOf(const std::vector<ScoredPath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(textOf(p.path));
  return out;
}

// An engine whose edge adjustment keeps lattice scores as they are (no corpus mix), so that path
// scores can be worked out by hand.
class BeamSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"你", {"ni"}, -4000}});
    ASSERT_NE(engine_, nullptr);
    engine_->tuning().corpusMix = 0;
    bigram_ =
        table(folder_, "bigram.bin", {pairOf("你好", "吗", -1000), pairOf("好", "们", -1000)});
    ASSERT_NE(bigram_, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
  std::shared_ptr<const BigramModel> bigram_;
};

TEST_F(BeamSearch, ScoresWordsPairsAndTheCharacterWindowAcrossWords) {
  engine_->tuning().charWeight = 0.5;
  test::changeModels(*engine_, [&](ConversionModels& models) {
    models.charLM = table(folder_, "charlm.bin",
                          {pairOf("^", "你", -2000), pairOf("你", "好", -1000),
                           pairOf("吗", "$", -500), unigramOf("$", -3000)});
    models.charTri = table(folder_, "chartri.bin", {pairOf("你好", "吗", -800)});
  });
  const auto lattice = latticeOf(3, {
                                        {0, 2, "你好", {"ni", "hao"}, -5000},
                                        {0, 1, "你", {"ni"}, -3000},
                                        {1, 2, "好", {"hao"}, -3000},
                                        {2, 3, "吗", {"ma"}, -4000, 0, false, 200},
                                    });
  const auto paths = engine_->beamSearch(ctx, engine_->caches(), lattice, 3, bigram_, false);

  // 你好: -5000 - 1500 + trunc(0.5 * (^->你 -2000 + 你->好 -1000)) = -8000.
  // 吗 after it: -4200 (late cost folded in) - 1500 + trunc(0.7 * -1000) + trunc(0.5 * (你好->吗
  // -800 + 吗->$ -500 + 3000 for the end marker's own unigram)) + 3000 particle = -2550.
  // 你 好 吗: -5500, then -5500 - 3000 - 1500 + trunc(0.5 * -1000) = -10500, then -1850 more
  // (no pair entry, the same window for 吗).
  ASSERT_EQ(textsOf(paths), (std::vector<std::string>{"你好 吗", "你 好 吗"}));
  EXPECT_EQ(paths[0].score, -10550);
  EXPECT_EQ(paths[1].score, -12350);
  const Edge& last = paths[0].path.back();
  EXPECT_EQ(last.score, -4200);
  EXPECT_EQ(last.lateCost, 0);
  EXPECT_EQ(last.start, 2);
}

TEST_F(BeamSearch, PlainModeKeepsThreeStatesPerLastWord) {
  struct Case {
    const char* name;
    int64_t thirdPenalty;
    std::vector<std::string> side;
  };
  const Case cases[] = {
      {"clean", 0, {}},
      {"typo", 1000, {"丙 丁"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three states end in 丁 from position 1; a better one from position 2 evicts the lowest.
    const auto lattice = latticeOf(3, {
                                          {0, 1, "甲", {"jia"}, -1000},
                                          {0, 1, "乙", {"yi"}, -2000},
                                          {0, 1, "丙", {"bing"}, -3000, c.thirdPenalty},
                                          {1, 3, "丁", {"ding", "ding"}, -5000},
                                          {0, 2, "戊", {"wu", "wu"}, -1000},
                                          {2, 3, "丁", {"ding"}, -100},
                                      });
    const auto paths = engine_->beamSearch(ctx, engine_->caches(), lattice, 3, bigram_, false);
    EXPECT_EQ(textsOf(paths), (std::vector<std::string>{"戊 丁", "甲 丁", "乙 丁"}));
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0].score, -4100);
    EXPECT_EQ(paths[1].score, -9000);

    std::vector<std::string> side;
    for (const auto& p : ctx.typoSidePaths) {
      if (p.extra) {
        side.push_back(textOf(p.path));
        EXPECT_TRUE(p.typo);
      }
    }
    EXPECT_EQ(side, c.side);
    // Side paths come first, then the main paths.
    EXPECT_EQ(ctx.typoSidePaths.size(), c.side.size() + 3);
  }
}

TEST_F(BeamSearch, ReserveAndSideOnlyEdgesReachOnlyTheSidePaths) {
  test::changeLimits(*engine_, [](auto& l) { l.edgesPerSpan = 1; });
  const auto lattice = latticeOf(2, {
                                        {0, 2, "好的", {"hao", "de"}, -1000},
                                        {0, 2, "号的", {"hao", "de"}, -2000, 500},
                                        {0, 2, "豪德", {"hao", "de"}, -1500, 800, true},
                                        {0, 2, "浩德", {"hao", "de"}, -100, 0, true},
                                        {0, 2, "号德", {"hao", "de"}, -1200},
                                    });
  const auto paths = engine_->beamSearch(ctx, engine_->caches(), lattice, 2, bigram_, false);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(textOf(paths[0].path), "好的");
  EXPECT_EQ(paths[0].score, -2500);

  // The typo edge beyond the span's one main slot enters through the reserve, the side-only typo
  // edge through the side slots; the side-only edge without a typo and the clean edge beyond the
  // slot produce nothing.
  struct Expected {
    std::string text;
    int64_t score;
    bool typo;
    bool extra;
  };
  const std::vector<Expected> expected = {
      {"豪德", -3800, true, true}, {"号的", -4000, true, true}, {"好的", -2500, false, false}};
  ASSERT_EQ(ctx.typoSidePaths.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& got = ctx.typoSidePaths[i];
    EXPECT_EQ(textOf(got.path), expected[i].text);
    EXPECT_EQ(got.score, expected[i].score);
    EXPECT_EQ(got.typo, expected[i].typo);
    EXPECT_EQ(got.extra, expected[i].extra);
  }

  // Without reserves (legacy mode) the side paths are not kept at all.
  engine_->tuning().legacyMode = true;
  EXPECT_EQ(textsOf(engine_->beamSearch(ctx, engine_->caches(), lattice, 2, bigram_, false)),
            std::vector<std::string>{"好的"});
  EXPECT_TRUE(ctx.typoSidePaths.empty());
}

// Steps whose score cannot rise above a full beam (nor, for typo states, above a full side list)
// are not scored. Over random lattices with typo, reserve and side-only edges, back-off weights
// above 0 and a narrow beam, the paths, side paths and scores must be those of a search that scores
// every step, and steps must have been skipped.
TEST_F(BeamSearch, SkippingHopelessStepsChangesNoPath) {
  const std::vector<std::string> chars = {"你", "好", "吗", "们", "我", "是", "的", "人"};
  std::mt19937 rng(11);
  const auto between = [&rng](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
  };
  std::vector<tools::NgramEntry> lm, tri, pairs;
  for (const auto& a : chars) {
    lm.push_back(unigramOf(a, between(-9000, -2000)));
    lm.push_back(backoffOf(a, between(-600, 900)));
    for (const auto& b : chars) {
      if (between(0, 1) == 1) lm.push_back(pairOf(a, b, between(-1500, -300)));
      if (between(0, 2) == 0) tri.push_back(backoffOf(a + b, between(-400, 700)));
      for (const auto& c : chars) {
        if (between(0, 2) == 0) tri.push_back(pairOf(a + b, c, between(-1200, -100)));
      }
    }
  }
  std::vector<std::string> words = chars;
  for (size_t i = 0; i + 1 < chars.size(); ++i) words.push_back(chars[i] + chars[i + 1]);
  for (const auto& a : words) {
    for (const auto& b : words) {
      if (between(0, 6) == 0) pairs.push_back(pairOf(a, b, between(-800, 2500)));
    }
  }
  engine_->tuning().charWeight = 0.6;
  test::changeModels(*engine_, [&](ConversionModels& models) {
    models.charLM = table(folder_, "charlm.bin", lm);
    models.charTri = table(folder_, "chartri.bin", tri);
  });
  const auto bigram = table(folder_, "pairs.bin", pairs);
  ASSERT_NE(engine_->models()->charLM, nullptr);
  ASSERT_NE(engine_->models()->charTri, nullptr);
  ASSERT_NE(bigram, nullptr);
  test::changeLimits(*engine_, [](auto& l) { l.beamWidth = 2; });
  test::changeLimits(*engine_, [](auto& l) { l.edgesPerSpan = 3; });
  test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
  engine_->clearProfile();

  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto n = between(3, 7);
    std::vector<EdgeSpec> specs;
    for (int64_t start = 0; start < n; ++start) {
      for (int64_t end = start + 1; end <= std::min(n, start + 3); ++end) {
        for (int64_t k = between(1, 4); k > 0; --k) {
          const auto& word = words[static_cast<size_t>(between(0, std::ssize(words) - 1))];
          const int64_t typo = between(0, 3) == 0 ? between(100, 3000) : 0;
          specs.push_back({start,
                           end,
                           word,
                           {"x"},
                           between(-9000, -500),
                           typo,
                           between(0, 9) == 0,
                           between(0, 4) == 0 ? between(0, 400) : 0});
        }
      }
    }
    const auto lattice = latticeOf(n, specs);
    test::changeSwitches(*engine_, [](auto& s) { s.skipHopelessSteps = false; });
    DecodeContext every;
    const auto expected = engine_->beamSearch(every, engine_->caches(), lattice, n, bigram, false);
    test::changeSwitches(*engine_, [](auto& s) { s.skipHopelessSteps = true; });
    DecodeContext skipping;
    EXPECT_EQ(engine_->beamSearch(skipping, engine_->caches(), lattice, n, bigram, false),
              expected);
    ASSERT_EQ(skipping.typoSidePaths.size(), every.typoSidePaths.size());
    for (size_t i = 0; i < every.typoSidePaths.size(); ++i) {
      EXPECT_EQ(skipping.typoSidePaths[i].score, every.typoSidePaths[i].score);
      EXPECT_EQ(skipping.typoSidePaths[i].path, every.typoSidePaths[i].path);
      EXPECT_EQ(skipping.typoSidePaths[i].typo, every.typoSidePaths[i].typo);
      EXPECT_EQ(skipping.typoSidePaths[i].extra, every.typoSidePaths[i].extra);
    }
  }
  EXPECT_GT(engine_->profile()["beam.skipped"], 0);
}

TEST_F(BeamSearch, RootTakesItsWindowAndWordFromTheLeftContext) {
  test::setModel(*engine_, &ConversionModels::charLM,
                 table(folder_, "charlm.bin",
                       {pairOf("^", "们", -3000), pairOf("好", "们", -1200),
                        pairOf("们", "$", -400), unigramOf("$", -2000)}));
  struct Case {
    const char* name;
    std::vector<std::string> chars;
    std::string lastWord;
    std::optional<std::string> c0, c1, c2;
    int64_t score;
  };
  // The lone edge 们 (-1000) costs the word penalty; the character term differs with the window,
  // and after the context word 好 the pair table adds trunc(0.7 * -1000).
  const Case cases[] = {
      {"none", {}, "", std::nullopt, std::nullopt, "^", -3060},
      {"one", {"好"}, "好", std::nullopt, "^", "好", -3040},
      {"two", {"你", "好"}, "你好", "^", "你", "好", -2340},
      {"three", {"我", "你", "好"}, "你好", "我", "你", "好", -2340},
      // A character longer than four bytes (one with a variation selector) keeps its text and
      // scores as the unseen character it is, not as 好.
      {"unseen", {"他"}, "他", std::nullopt, "^", "他", -8260},
      {"long", {"好\xEF\xB8\x80"}, "好\xEF\xB8\x80", std::nullopt, "^", "好\xEF\xB8\x80", -8260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->setContextWindow(c.chars, c.lastWord);
    engine_->caches().beamMemo.reset();
    const auto lattice = latticeOf(1, {{0, 1, "们", {"men"}, -1000}});
    const auto paths = engine_->beamSearch(ctx, engine_->caches(), lattice, 1, bigram_, true);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].score, c.score);
    ASSERT_NE(engine_->caches().beamMemo, nullptr);
    const auto& memo = *engine_->caches().beamMemo;
    const auto& root = memo.beams[0].at(0);
    EXPECT_EQ(decoder::windowCharText(root.c0, memo.longChars), c.c0);
    EXPECT_EQ(decoder::windowCharText(root.c1, memo.longChars), c.c1);
    EXPECT_EQ(decoder::windowCharText(root.c2, memo.longChars), c.c2);
    EXPECT_EQ(root.hash, c.chars.empty() ? 0u : BigramModel::hash(c.lastWord));
  }
}

TEST_F(BeamSearch, WholeWordAndParticleBonusesNeedTheWholeInputAndTheRightWord) {
  struct Case {
    const char* name;
    int64_t n;
    std::vector<EdgeSpec> edges;
    int64_t score;
  };
  const Case cases[] = {
      {"whole word", 3, {{0, 3, "天安门", {"tian", "an", "men"}, -1000}}, 1500},
      {"penalised twin of a clean word",
       3,
       {{0, 3, "天安门", {"tian", "an", "men"}, -20000},
        {0, 3, "天安门", {"tian", "an", "men"}, -1000, 100}},
       1400},
      {"late cost", 3, {{0, 3, "天安门", {"tian", "an", "men"}, -1000, 0, false, 100}}, -2600},
      {"function character", 3, {{0, 3, "我们好", {"wo", "men", "hao"}, -1000}}, -2500},
      {"two syllables", 2, {{0, 2, "你好", {"ni", "hao"}, -1000}}, -2500},
      {"not spanning",
       4,
       {{0, 3, "天安门", {"tian", "an", "men"}, -1000}, {3, 4, "前", {"qian"}, -1000}},
       -5000},
      {"particle at the end",
       2,
       {{0, 1, "好", {"hao"}, -1000}, {1, 2, "吧", {"ba"}, -1000}},
       -2000},
      {"particle inside a word", 2, {{0, 2, "好吧", {"hao", "ba"}, -1000}}, -2500},
      {"particle before the end",
       2,
       {{0, 1, "吧", {"ba"}, -1000}, {1, 2, "好", {"hao"}, -1000}},
       -5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paths =
        engine_->beamSearch(ctx, engine_->caches(), latticeOf(c.n, c.edges), c.n, bigram_, false);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths[0].score, c.score);
  }
}

TEST_F(BeamSearch, EmptyInputAndUnreachedEnd) {
  const auto root = engine_->beamSearch(ctx, engine_->caches(), {}, 0, bigram_, false);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].score, 0);
  EXPECT_TRUE(root[0].path.empty());

  // Nothing reaches letter 3, and a malformed edge pointing back cannot help.
  const auto lattice = latticeOf(3, {{0, 1, "你", {"ni"}, -1000}, {1, 2, "好", {"hao"}, -1000}});
  Lattice broken = lattice;
  broken[2].push_back({.start = 2, .end = 2, .word = "吗", .syllables = {"ma"}, .score = 0});
  EXPECT_TRUE(engine_->beamSearch(ctx, engine_->caches(), broken, 3, bigram_, false).empty());
}

TEST_F(BeamSearch, CancelledSearchKeepsTheMemoAndTheSidePaths) {
  ctx.setLayout(KeyLayout::nineKey());
  const auto lattice = latticeOf(2, {{0, 2, "你好", {"ni", "hao"}, -1000}});
  ASSERT_EQ(engine_->beamSearch(ctx, engine_->caches(), lattice, 2, bigram_, true).size(), 1u);
  const auto memo = engine_->caches().beamMemo;
  ASSERT_NE(memo, nullptr);
  ctx.typoSidePaths = {{.score = 7, .path = {}, .typo = true, .extra = true}};

  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext cancelled(token);
  cancelled.setLayout(KeyLayout::nineKey());
  cancelled.typoSidePaths = ctx.typoSidePaths;
  const auto longer = latticeOf(3, {{0, 2, "你好", {"ni", "hao"}, -1000}, {2, 3, "吗", {"ma"}, 0}});
  EXPECT_TRUE(engine_->beamSearch(cancelled, engine_->caches(), longer, 3, bigram_, true).empty());
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_EQ(engine_->caches().beamMemo, memo);
  ASSERT_EQ(cancelled.typoSidePaths.size(), 1u);
  EXPECT_EQ(cancelled.typoSidePaths[0].score, 7);
}

TEST_F(BeamSearch, DebugSwitchIsReadWhenTheEngineIsMade) {
  const auto lattice = latticeOf(2, {{0, 1, "你", {"ni"}, -1000}, {1, 2, "好", {"hao"}, -2000}});
  const auto logged = [&] {
    const bool showsPrivate = platform::Logger::showsPrivate();
    platform::Logger::setShowsPrivate(true);
    const platform::LogCapture capture;
    const auto paths = engine_->beamSearch(ctx, engine_->caches(), lattice, 2, bigram_, false);
    EXPECT_EQ(paths.size(), 1u);
    platform::Logger::setShowsPrivate(showsPrivate);
    return capture.records();
  };
  ASSERT_EQ(::setenv("BEAMDEBUG", "", 1), 0);
  const auto madeBefore = logged();
  SetUp();
  ::unsetenv("BEAMDEBUG");
  const auto madeWhileSet = logged();
  EXPECT_TRUE(madeBefore.empty());
  EXPECT_EQ(madeWhileSet,
            (std::vector<platform::LogRecord>{
                {"engine", platform::LogLevel::debug, "  beam -6000: 你(-1000) 好(-2000)"}}));
}

}  // namespace
}  // namespace torvik
