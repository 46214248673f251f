#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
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

using test::pairOf;
using test::table;

Edge edgeOf(int64_t start, int64_t end, std::string word, int64_t score, bool sideOnly = false) {
  return {.start = start,
          .end = end,
          .word = std::move(word),
          .syllables = {"x"},
          .score = score,
          .sideOnly = sideOnly};
}

std::vector<std::string> textsOf(const std::vector<ScoredPath>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::string text;
    for (const auto& e : p.path) text += e.word;
    out.push_back(text);
  }
  return out;
}

// A lattice of n letters with one-, two- and three-letter words at every position, the same for
// every n on the edges that end at or before n.
Lattice growingLattice(int64_t n) {
  static const std::vector<std::string> first = {"一", "二", "三", "四", "五", "六", "七", "八"};
  static const std::vector<std::string> second = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
  Lattice out(static_cast<size_t>(n));
  for (int64_t p = 0; p < n; ++p) {
    const auto i = static_cast<size_t>(p % 8);
    out[static_cast<size_t>(p)].push_back(edgeOf(p, p + 1, first[i], -1000 - 150 * (p % 3)));
    out[static_cast<size_t>(p)].push_back(edgeOf(p, p + 1, second[i], -1200 + 100 * (p % 4)));
    if (p + 2 <= n) {
      out[static_cast<size_t>(p)].push_back(
          edgeOf(p, p + 2, first[i] + second[(i + 1) % 8], -2300 + 50 * (p % 5)));
    }
    // Sorted in front of the shorter words, so one more letter shifts the indexes of the edges
    // that the memo's beams refer to.
    if (p + 3 <= n) {
      out[static_cast<size_t>(p)].push_back(
          edgeOf(p, p + 3, second[i] + first[(i + 1) % 8] + second[(i + 2) % 8], -500));
    }
  }
  return out;
}

class DecodeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine();
    ASSERT_NE(engine_, nullptr);
  }

  std::unique_ptr<PinyinEngine> makeEngine() {
    auto engine = test::makeEngine(folder_, {{"你", {"ni"}, -4000}});
    if (!engine) return nullptr;
    engine->tuning().corpusMix = 0;
    test::changeModels(*engine, [&](ConversionModels& models) {
      models.bigram = bigram_;
      models.charLM = charLM_;
    });
    return engine;
  }

  TempFolder folder_;
  std::shared_ptr<const BigramModel> bigram_ =
      table(folder_, "bigram.bin",
            {pairOf("一", "乙", 900), pairOf("二", "三", 700), pairOf("甲", "丙", 1200),
             pairOf("三", "丁", -600), pairOf("四", "五", 800), pairOf("丁", "五", 400)});
  std::shared_ptr<const BigramModel> charLM_ =
      table(folder_, "charlm.bin",
            {pairOf("^", "一", -1000), pairOf("一", "乙", -800), pairOf("乙", "三", -900),
             pairOf("三", "四", -700), pairOf("四", "五", -600), pairOf("五", "$", -300)});
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
};

// Two engines in one process: one's narrower beam, its switches and its counters never reach the
// other's decodes.
TEST_F(DecodeDriver, LimitsSwitchesAndProfileBelongToOneEngine) {
  auto other = makeEngine();
  ASSERT_NE(other, nullptr);
  DecodeContext before;
  const auto expected = other->viterbiPaths(before, other->caches(), growingLattice(6), 6);
  ASSERT_GT(expected.size(), 1u);
  other->caches().beamMemo.reset();

  test::changeLimits(*engine_, [](auto& l) { l.beamWidth = 1; });
  test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
  EXPECT_EQ(engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(6), 6).size(), 1u);
  EXPECT_GT(engine_->profile()["beam.calls"], 0);

  DecodeContext after;
  EXPECT_EQ(other->viterbiPaths(after, other->caches(), growingLattice(6), 6), expected);
  EXPECT_EQ(other->searchLimits(), SearchLimits{});
  EXPECT_EQ(other->profile()["beam.calls"], 0);
}

TEST_F(DecodeDriver, NineKeyMemoGivesWhatAFreshDecodeGives) {
  test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
  engine_->clearProfile();
  ctx.setLayout(KeyLayout::nineKey());

  const auto first = engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(4), 4);
  ASSERT_FALSE(first.empty());
  ASSERT_NE(engine_->caches().beamMemo, nullptr);
  EXPECT_EQ(engine_->profile()["memo.miss"], 1);

  const auto resumed = engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(5), 5);
  // Beams 1 to 3 came from the memo: (4 - 1) / (5 - 1).
  EXPECT_EQ(engine_->profile()["memo.calls"], 2);
  EXPECT_EQ(engine_->profile()["memo.miss"], 1);
  EXPECT_DOUBLE_EQ(engine_->profile()["memo.restartFrac"], 0.75);

  auto fresh = makeEngine();
  ASSERT_NE(fresh, nullptr);
  ctx.setLayout(KeyLayout::nineKey());
  const auto expected = fresh->viterbiPaths(ctx, fresh->caches(), growingLattice(5), 5);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(resumed, expected);
  EXPECT_EQ(engine_->caches().beamMemo->beams, fresh->caches().beamMemo->beams);

  // A changed weight changes the fingerprint: the next key press searches afresh.
  engine_->tuning().charWeight = 0;
  engine_->clearProfile();
  const auto afterChange = engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(6), 6);
  EXPECT_EQ(engine_->profile()["memo.miss"], 1);
  fresh->tuning().charWeight = 0;
  fresh->caches().beamMemo.reset();
  EXPECT_EQ(afterChange, fresh->viterbiPaths(ctx, fresh->caches(), growingLattice(6), 6));
}

TEST_F(DecodeDriver, MemoForInputsUpTo128Letters) {
  test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
  struct Case {
    int64_t n;
    bool t9;
    bool memo;
  };
  const Case cases[] = {
      {128, true, true}, {129, true, false}, {5, false, true}, {129, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    engine_->clearProfile();
    engine_->caches().beamMemo.reset();
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    EXPECT_FALSE(engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(c.n), c.n).empty());
    EXPECT_FALSE(engine_->viterbiPaths(ctx, engine_->caches(), growingLattice(c.n), c.n).empty());
    EXPECT_EQ(engine_->caches().beamMemo != nullptr, c.memo);
    EXPECT_EQ(engine_->profile()["memo.calls"], c.memo ? 2 : 0);
  }
}

// Each key press decodes a lattice that repeats the previous one in part: the memo may carry
// only what the new lattice repeats, wherever the change lies.
TEST_F(DecodeDriver, MemoFollowsEveryKindOfLatticeChange) {
  struct Step {
    const char* change;
    int64_t n;
    std::function<void(Lattice&)> edit;
  };
  const auto none = [](Lattice&) {};
  const Step steps[] = {
      {"first letters", 6, none},
      {"one more letter", 7, none},
      {"the same input again", 7, none},
      {"an early edge scores otherwise", 7, [](Lattice& l) { l[1][0].score -= 900; }},
      {"an early edge is gone", 7, [](Lattice& l) { l[2].erase(l[2].begin()); }},
      {"an early edge is new", 7, [](Lattice& l) { l[0].push_back(edgeOf(0, 2, "四五", -100)); }},
      {"an edge becomes a typo", 8, [](Lattice& l) { l[3][1].penalty = 300; }},
      {"edges swap places", 8, [](Lattice& l) { std::swap(l[4][0], l[4][1]); }},
      {"a letter taken back", 6, none},
      {"a side-only edge", 6, [](Lattice& l) { l[2].push_back(edgeOf(2, 4, "丙丁", -50, true)); }},
  };
  for (const bool t9 : {false, true}) {
    engine_->caches().beamMemo.reset();
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.change) + (t9 ? ", nine-key" : ""));
      Lattice lattice = growingLattice(step.n);
      step.edit(lattice);
      ctx.setLayout(t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
      const auto resumed = engine_->viterbiPaths(ctx, engine_->caches(), lattice, step.n);
      const auto resumedSides = ctx.typoSidePaths;

      auto fresh = makeEngine();
      ASSERT_NE(fresh, nullptr);
      DecodeContext freshCtx;
      freshCtx.setLayout(t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
      EXPECT_EQ(resumed, fresh->viterbiPaths(freshCtx, fresh->caches(), lattice, step.n));
      ASSERT_EQ(resumedSides.size(), freshCtx.typoSidePaths.size());
      for (size_t i = 0; i < resumedSides.size(); ++i) {
        EXPECT_EQ(resumedSides[i].score, freshCtx.typoSidePaths[i].score);
        EXPECT_EQ(resumedSides[i].path, freshCtx.typoSidePaths[i].path);
      }
      EXPECT_EQ(engine_->caches().beamMemo->beams, fresh->caches().beamMemo->beams);
    }
  }
}

// The memo shares a group of edges only when every field of every edge in it is as it was: a
// change in any one field of an early edge must send the search back to that edge's end, even
// where the change leaves the paths as they were.
TEST_F(DecodeDriver, MemoSeesAChangeInEveryFieldOfAnEdge) {
  test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
  const int64_t n = 7;
  std::string longWord;
  for (int i = 0; i < 100; ++i) longWord += "三";
  struct Case {
    const char* change;
    std::function<void(Edge&)> edit;
  };
  const Case cases[] = {
      {"nothing", [](Edge&) {}},
      {"end", [](Edge& e) { e.end = 4; }},
      {"word, last character", [](Edge& e) { e.word.replace(e.word.size() - 3, 3, "叁"); }},
      {"word, one character more", [](Edge& e) { e.word += "四"; }},
      {"word, a NUL byte more", [](Edge& e) { e.word.push_back('\0'); }},
      {"syllable text", [](Edge& e) { e.syllables[1] = "d"; }},
      {"syllable, a NUL byte more", [](Edge& e) { e.syllables[1].push_back('\0'); }},
      {"syllables split otherwise",
       [](Edge& e) {
         e.syllables[0] = "a";
         e.syllables[1] = "bc";
       }},
      {"long syllable, last letter", [](Edge& e) { e.syllables[2].back() = 'd'; }},
      {"syllable added", [](Edge& e) { e.syllables.emplace_back(); }},
      {"syllable gone", [](Edge& e) { e.syllables.pop_back(); }},
      {"score", [](Edge& e) { e.score += 1; }},
      {"predicted", [](Edge& e) { e.predicted = true; }},
      {"penalty", [](Edge& e) { e.penalty = 1; }},
      {"late cost", [](Edge& e) { e.lateCost = 1; }},
      {"side only", [](Edge& e) { e.sideOnly = true; }},
  };
  // Words of one, two and many eight-byte steps.
  for (const std::string& word : {std::string("三"), std::string("三三三"), longWord}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.change) + ", " + std::to_string(word.size()) + "-byte word");
      Lattice lattice = growingLattice(n);
      Edge& edge = lattice[2][0];  // from 2 to 3
      edge.word = word;
      edge.syllables = {"ab", "c", "sanxyzabc"};
      engine_->caches().beamMemo.reset();
      ASSERT_FALSE(engine_->viterbiPaths(ctx, engine_->caches(), lattice, n).empty());
      c.edit(edge);
      engine_->clearProfile();
      ASSERT_FALSE(engine_->viterbiPaths(ctx, engine_->caches(), lattice, n).empty());
      // Beams 1 to 6 come from the memo when nothing changed, else at most beams 1 and 2.
      if (std::string_view(c.change) == "nothing") {
        EXPECT_DOUBLE_EQ(engine_->profile()["memo.restartFrac"], 1.0);
      } else {
        EXPECT_LE(engine_->profile()["memo.restartFrac"], 2.0 / 6.0);
      }
    }
  }
}

TEST_F(DecodeDriver, LeadMemosAreEmptiedRatherThanEvicted) {
  ctx.setLayout(KeyLayout::nineKey());
  const auto lattice = growingLattice(3);
  for (int i = 0; i < 24; ++i) {
    ASSERT_FALSE(
        engine_
            ->beamSearch(ctx, engine_->caches(), lattice, 3, bigram_, true, "k" + std::to_string(i))
            .empty());
  }
  EXPECT_EQ(engine_->caches().leadMemos.size(), 24u);
  EXPECT_EQ(engine_->caches().beamMemo, nullptr);
  // A key already held never empties the table; a new one does, and then stands alone.
  ASSERT_FALSE(
      engine_->beamSearch(ctx, engine_->caches(), lattice, 3, bigram_, true, "k7").empty());
  EXPECT_EQ(engine_->caches().leadMemos.size(), 24u);
  ASSERT_FALSE(
      engine_->beamSearch(ctx, engine_->caches(), lattice, 3, bigram_, true, "k24").empty());
  ASSERT_EQ(engine_->caches().leadMemos.size(), 1u);
  EXPECT_TRUE(engine_->caches().leadMemos.contains("k24"));
}

TEST_F(DecodeDriver, NoPathGivesAnEmptyListWithOrWithoutTheWordPairTable) {
  test::changeSwitches(*engine_, [](auto& s) { s.recordPaths = true; });
  const Lattice lattice = {{edgeOf(0, 1, "你", -1000)}, {}, {edgeOf(2, 3, "吗", -1000)}};
  struct Case {
    const char* name;
    bool bigram;
    double bigramWeight;
  };
  const Case cases[] = {{"beam", true, 0.7}, {"no table", false, 0.7}, {"zero weight", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::setModel(*engine_, &ConversionModels::bigram, c.bigram ? bigram_ : nullptr);
    engine_->tuning().bigramWeight = c.bigramWeight;
    ctx.recordedDecode.reset();
    EXPECT_TRUE(engine_->viterbiPaths(ctx, engine_->caches(), lattice, 3).empty());
    EXPECT_FALSE(ctx.cancelled());
  }
  // The beam search recorded its empty result.
  test::setModel(*engine_, &ConversionModels::bigram, bigram_);
  engine_->tuning().bigramWeight = 0.7;
  EXPECT_TRUE(engine_->viterbiPaths(ctx, engine_->caches(), lattice, 3).empty());
  ASSERT_TRUE(ctx.recordedDecode.has_value());
  EXPECT_EQ(ctx.recordedDecode->bestScore, 0);
  EXPECT_TRUE(ctx.recordedDecode->bestSpans.empty());
  EXPECT_TRUE(ctx.recordedDecode->pathTexts.empty());
  EXPECT_EQ(ctx.recordedDecode->edgeKeys, (std::set<std::string>{"0-1-你", "2-3-吗"}));
  // Only the query that ran the decode makes it the engine's last one.
  EXPECT_EQ(engine_->lastDecode(), RecordedDecode{});
  engine_->keepRecordedDecode(ctx);
  EXPECT_FALSE(ctx.recordedDecode.has_value());
  EXPECT_EQ(engine_->lastDecode().edgeKeys, (std::set<std::string>{"0-1-你", "2-3-吗"}));

  EXPECT_TRUE(engine_->viterbiPaths(ctx, engine_->caches(), lattice, 0).empty());
}

TEST_F(DecodeDriver, PlainBestPathSkipsSideOnlyEdgesAndKeepsTheEarlierTie) {
  test::setModel(*engine_, &ConversionModels::bigram, nullptr);
  const Lattice lattice = {
      {edgeOf(0, 2, "好的", -1000, true), edgeOf(0, 2, "号的", -3000), edgeOf(0, 1, "好", -500)},
      {edgeOf(1, 2, "的", -1000)},
  };
  const auto paths = engine_->viterbiPaths(ctx, engine_->caches(), lattice, 2);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(textsOf(paths), std::vector<std::string>{"号的"});
  EXPECT_EQ(paths[0].score, -4500);
}

TEST_F(DecodeDriver, CancelledDecodeReturnsNothing) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext cancelled(token);
  EXPECT_TRUE(engine_->viterbiPaths(cancelled, engine_->caches(), growingLattice(3), 3).empty());
  EXPECT_TRUE(cancelled.cancelled());
}

TEST_F(DecodeDriver, ForcedScoreSearchesOnlyTheChosenSpans) {
  test::changeSwitches(*engine_, [](auto& s) { s.recordPaths = true; });
  // Before any recorded decode the empty lattice gives the empty path's score.
  EXPECT_EQ(engine_->forcedScore({}), 0);

  engine_->tuning().charWeight = 0;
  const Lattice lattice = {
      {edgeOf(0, 1, "一", -1000), edgeOf(0, 1, "二", -3000)},
      {edgeOf(1, 2, "乙", -1000), edgeOf(1, 2, "三", -1000)},
  };
  const auto paths = engine_->viterbiPaths(ctx, engine_->caches(), lattice, 2);
  ASSERT_FALSE(paths.empty());
  engine_->keepRecordedDecode(ctx);
  EXPECT_EQ(engine_->lastDecode().bestSpans, (std::vector<std::string>{"0-1-一", "1-2-乙"}));
  EXPECT_EQ(engine_->lastDecode().bestScore, paths[0].score);

  struct Case {
    std::vector<std::string> keys;
    std::optional<int64_t> score;
  };
  // 二 三: -3000 - 1500 + (-1000 - 1500 + trunc(0.7 * 700)), and 0.7 * 700 is just below 490.
  const Case cases[] = {
      {{"0-1-二", "1-2-三"}, -6511},
      {{"0-1-一", "1-2-乙", "0-1-二", "1-2-三"}, paths[0].score},
      {{"1-2-乙"}, std::nullopt},
  };
  ctx.setLayout(KeyLayout::nineKey());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    EXPECT_EQ(engine_->forcedScore(c.keys), c.score);
    EXPECT_EQ(ctx.layout().road(), KeyLayout::Road::nineKey);
    EXPECT_FALSE(ctx.rerankSuspended);
  }
}

}  // namespace
}  // namespace torvik
