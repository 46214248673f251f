#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "IMECore/Engine/Tests/EngineFixture.h"

namespace torvik {
namespace {

using test::lettersOf;
using test::makeEngine;
using test::TempFolder;
using Words = std::vector<std::string>;
using Hint = PinyinEngine::TouchHint;

// Each edge as "word end penalty", with " side" for a side-only edge.
Words summary(const std::vector<Edge>& edges) {
  Words out;
  for (const auto& e : edges) {
    out.push_back(e.word + " " + std::to_string(e.end) + " " + std::to_string(e.penalty) +
                  (e.sideOnly ? " side" : ""));
  }
  return out;
}

// The typo edges from `from` of `input`, with the reachable flags they set.
std::vector<Edge> typoEdges(PinyinEngine& engine, DecodeContext& ctx, std::string_view input,
                            int64_t from, const std::set<int64_t>& forced = {},
                            std::vector<bool>* reachableOut = nullptr) {
  const auto letters = lettersOf(input);
  const auto n = static_cast<int64_t>(letters.size());
  std::vector<Edge> into;
  std::vector<bool> reachable(letters.size() + 1, false);
  engine.addTypoEdges(ctx, engine.caches(), letters, from, into, reachable, n, forced);
  for (const auto& e : into) {
    EXPECT_EQ(e.start, from);
    EXPECT_TRUE(reachable[static_cast<size_t>(e.end)]) << e.word;
  }
  if (reachableOut) *reachableOut = reachable;
  return into;
}

std::vector<Edge> typoEdges(PinyinEngine& engine, std::string_view input, int64_t from,
                            const std::set<int64_t>& forced = {}) {
  DecodeContext ctx;
  return typoEdges(engine, ctx, input, from, forced);
}

TEST(QwertyNeighbors, ListsTheKeysAroundEachLetter) {
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('a'), "qsz");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('g'), "fthvb");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('m'), "njk");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('p'), "ol");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('z'), "asx");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('A'), "");
  EXPECT_EQ(PinyinEngine::qwertyNeighbors('1'), "");
}

TEST(EditVariants, DropsRepeatsThenInsertsAfterTheFirstLetter) {
  EXPECT_EQ(PinyinEngine::editVariants("n"),
            (Words{"na", "ne", "ni", "no", "nu", "nh", "nn", "ng", "nr"}));
  const auto nn = PinyinEngine::editVariants("nn");
  ASSERT_EQ(nn.size(), 19u);
  EXPECT_EQ(nn[0], "n");
  EXPECT_EQ(nn[1], "nan");
  EXPECT_EQ(nn[18], "nnr");
  const auto hao = PinyinEngine::editVariants("hao");
  ASSERT_EQ(hao.size(), 27u);
  EXPECT_EQ(hao.front(), "haao");
  EXPECT_EQ(hao.back(), "haor");

  const auto any = PinyinEngine::editVariants("hao", false);
  ASSERT_EQ(any.size(), 29u);
  EXPECT_EQ(any[0], "ho");
  EXPECT_EQ(any[1], "ha");
}

TEST(AccentVariants, PairsAccentConfusions) {
  struct Case {
    const char* syllable;
    int64_t kinds;
    Words expected;
  };
  const Case cases[] = {
      {"zheng", 7, {"zeng", "zhen"}},
      {"sen", 7, {"shen", "seng"}},
      {"lin", 7, {"ling"}},
      {"ying", 7, {"yin"}},
      {"en", 7, {"eng"}},
      {"lu", 7, {"lv"}},
      {"nu", 7, {"nv"}},
      {"lun", 7, {}},
      {"na", 7, {}},
      {"na", 15, {"la"}},
      {"z", 7, {}},
      {"ta", 7, {}},
      {"si", 7, {"shi"}},
      {"zheng", 4, {"zhen"}},
      {"zheng", 0, {}},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.syllable) + " kinds " + std::to_string(c.kinds));
    engine->tuning().accentKinds = c.kinds;
    EXPECT_EQ(engine->accentVariants(c.syllable), c.expected);
  }
}

TEST(TouchAdjusted, MovesNeighbourPenaltiesByWhereTheTouchLanded) {
  DecodeContext ctx;
  struct Case {
    const char* name;
    int64_t penalty;
    std::optional<Hint> hint;
    int64_t expected;
    int8_t subAt = 1;
    double discount = 0.8;
    size_t hintCount = 3;
  };
  const Case cases[] = {
      {"leaning half way", 8000, Hint{"o", 0.5}, 4800},
      {"leaning a quarter", 8000, Hint{"o", 0.25}, 6400},
      {"leaning fully", 8000, Hint{"o", 1.0}, 1599},
      {"leaning beyond", 8000, Hint{"o", 3.0}, 1599},
      {"negative closeness", 8000, Hint{"o", -1.0}, 8000},
      {"centre of the struck key", 8000, Hint{"k", 0.1}, 10000},
      {"centre, word penalty", 12000, Hint{"k", 0.1}, 15000},
      {"elsewhere on the key", 8000, Hint{"k", 0.5}, 8000},
      {"no hint at the letter", 8000, std::nullopt, 8000},
      {"not a substitution", 8000, Hint{"o", 0.5}, 8000, -1},
      {"substitution past the end", 8000, Hint{"o", 0.5}, 8000, 5},
      {"adjustment off", 8000, Hint{"k", 0.1}, 8000, 1, 0.0},
      {"hints out of step with the letters", 8000, Hint{"o", 0.5}, 8000, 1, 0.8, 2},
      {"closeness not a number", 8000, Hint{"o", std::nan("")}, 8000},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->tuning().touchTypoDiscount = c.discount;
    ctx.touchHints.assign(c.hintCount, std::nullopt);
    ctx.touchHints[1] = c.hint;  // the hit starts at letter 0 and replaced letter 1 by "o"
    const PinyinEngine::Hit hit{.word = "好", .syllables = {"hao"}, .subAt = c.subAt, .subTo = 'o'};
    EXPECT_EQ(engine->touchAdjusted(ctx, c.penalty, hit, 0, 3), c.expected);
  }
}

class TypoEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"爱", {"ai"}, -3000},
                                   {"地", {"di"}, -3000},
                                   {"字", {"zi"}, -3000},
                                   {"西", {"xi"}, -3000},
                                   {"苏", {"su"}, -3000},
                                   {"是", {"shi"}, -3000},
                                   {"四", {"si"}, -3000},
                                   {"卡", {"ka"}, -3000},
                                   {"嗲", {"dia"}, -3000},
                                   {"你好", {"ni", "hao"}, -5000},
                                   {"中国", {"zhong", "guo"}, -5000},
                                   {"字安", {"zi", "an"}, -5000},
                                   {"霞姆", {"xia", "m"}, -5000},
                                   {"好", {"hao"}, -3000},
                                   {"号", {"hao"}, -4000},
                                   {"还哦", {"hai", "o"}, -6000},
                                   {"好啊", {"hao", "a"}, -6000}});
    ASSERT_NE(engine_, nullptr);
  }
  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(TypoEdges, SyllablePassRespellsSpansThatAreNoSyllableBeingTyped) {
  struct Case {
    const char* input;
    Words expected;
  };
  const Case cases[] = {
      // A final syllable with an accent variant gets the whole pass.
      {"si", {"爱 2 8000", "地 2 8000", "字 2 8000", "西 2 8000", "苏 2 8000", "是 2 6000"}},
      {"ta", {}},   // a final syllable without an accent variant is left alone
      {"zhx", {}},  // z and zh are syllables being typed; the last span ends the input
      {"sib", {"爱 2 8000", "地 2 8000", "字 2 8000", "西 2 8000", "苏 2 8000", "是 2 6000"}},
      {"iab", {"卡 2 8000", "爱 2 8000"}},  // a replacement and a swap
  };
  engine_->tuning().typoLiveTail = false;
  engine_->tuning().latticeTypoWords = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(summary(typoEdges(*engine_, c.input, 0)), c.expected);
  }
  const auto& si = engine_->caches().typoCache.at("si");
  ASSERT_EQ(si.size(), 6u);
  EXPECT_EQ(std::pair(si[0].subAt, si[0].subTo), std::pair(int8_t{0}, uint8_t{'a'}));
  EXPECT_EQ(std::pair(si[4].subAt, si[4].subTo), std::pair(int8_t{1}, uint8_t{'u'}));
  EXPECT_TRUE(si[5].accent);
  EXPECT_EQ(si[5].subAt, -1);
  EXPECT_EQ(engine_->caches().typoCache.at("ia")[1].subAt, -1);  // the swap

  engine_->tuning().latticeTypoAtEnd = true;
  engine_->caches().typoCache.clear();
  EXPECT_EQ(summary(typoEdges(*engine_, "xi", 0)), (Words{"字 2 8000", "四 2 8000", "地 2 8000"}));
}

TEST_F(TypoEdges, CachedListsTakeTheCurrentTouchHints) {
  DecodeContext ctx;
  engine_->tuning().typoLiveTail = false;
  engine_->tuning().latticeTypoWords = false;
  EXPECT_EQ(summary(typoEdges(*engine_, "iab", 0)), (Words{"卡 2 8000", "爱 2 8000"}));
  // Close to the centre of the struck "i": the replacement costs more, the swap is unchanged.
  ctx.touchHints = {Hint{"k", 0.05}, std::nullopt, std::nullopt};
  EXPECT_EQ(summary(typoEdges(*engine_, ctx, "iab", 0)), (Words{"卡 2 7680", "爱 2 8000"}));
  ctx.touchHints = {Hint{"u", 0.05}, std::nullopt, std::nullopt};
  EXPECT_EQ(summary(typoEdges(*engine_, ctx, "iab", 0)), (Words{"卡 2 10000", "爱 2 8000"}));
  EXPECT_EQ(engine_->caches().typoCache.size(), 2u);  // "i" and "ia"
}

TEST_F(TypoEdges, WordPassRespellsLongerSpansAndKeepsForcedBoundaries) {
  struct Case {
    const char* input;
    std::set<int64_t> forced;
    bool edits;
    Words expected;
  };
  const Case cases[] = {
      // niha plus an o is an edit; nihap with o for p a neighbouring key.
      {"nihap", {}, true, {"你好 4 13000", "你好 5 12000"}},
      {"nihap", {2}, true, {"你好 4 13000", "你好 5 12000"}},
      {"nihap", {3}, true, {}},
      {"nihhao", {}, true, {"你好 6 13000"}},
      // Inserting h is an edit; the accent pass finds the same word again.
      {"zongguo", {}, true, {"中国 7 13000", "中国 7 7000"}},
      {"zongguo", {}, false, {"中国 7 7000"}},
  };
  engine_->tuning().typoLiveTail = false;
  engine_->tuning().latticeTypoWords = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + std::string(" forced ") + std::to_string(c.forced.size()));
    engine_->tuning().latticeEdits = c.edits;
    engine_->caches().typoWordCache.clear();
    std::vector<Edge> words;
    for (const auto& e : typoEdges(*engine_, c.input, 0, c.forced)) {
      if (e.syllables.size() >= 2) words.push_back(e);
    }
    EXPECT_EQ(summary(words), c.expected);
  }
  engine_->tuning().latticeEdits = true;
  (void)typoEdges(*engine_, "nihap", 0);
  const auto& nihap = engine_->caches().typoWordCache.at("nihap");
  ASSERT_EQ(nihap.size(), 1u);
  EXPECT_EQ(std::pair(nihap[0].subAt, nihap[0].subTo), std::pair(int8_t{4}, uint8_t{'o'}));

  // The syllable pass may cross a forced boundary; the word pass may not.
  const auto xian = summary(typoEdges(*engine_, "xian", 0, {2}));
  EXPECT_NE(std::find(xian.begin(), xian.end(), "嗲 3 8000"), xian.end());
  EXPECT_NE(std::find(xian.begin(), xian.end(), "字安 4 12000"), xian.end());
  EXPECT_EQ(std::find(xian.begin(), xian.end(), "霞姆 4 12000"), xian.end());
  EXPECT_EQ(summary(typoEdges(*engine_, "xian", 0)).size(), xian.size() + 1);
}

TEST_F(TypoEdges, LiveTailAddsSideEdgesForRespelledEndings) {
  struct Case {
    const char* input;
    std::set<int64_t> forced;
    bool edits;
    Words expected;
  };
  const Case cases[] = {
      {"nihap", {}, true, {"你好 5 12000 side"}},
      // A doubled letter dropped costs less than other edits, though the edit list has it too.
      {"haoo", {}, true, {"还哦 4 12000 side", "好 4 6000 side", "号 4 6000 side"}},
      {"haoo", {2}, true, {}},  // no word here has its boundary at 2
      {"haoo", {}, false, {"还哦 4 12000 side"}},
      // An insertion inside the tail is a correction; one after it only extends the input.
      {"hao", {}, true, {"还哦 3 13000 side"}},
  };
  engine_->tuning().latticeTypoWords = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    engine_->tuning().latticeEdits = c.edits;
    engine_->caches().tailTypoCache.clear();
    std::vector<Edge> side;
    for (const auto& e : typoEdges(*engine_, c.input, 0, c.forced)) {
      if (e.sideOnly) side.push_back(e);
    }
    EXPECT_EQ(summary(side), c.expected);
  }

  // The pass runs only close enough to the end, and only with room for typo paths.
  engine_->tuning().latticeEdits = true;
  engine_->tuning().typoLiveTailSpan = 4;
  engine_->caches().tailTypoCache.clear();
  EXPECT_TRUE(typoEdges(*engine_, "nihap", 0).empty());
  engine_->tuning().typoLiveTailSpan = 10;
  engine_->tuning().typoBeamReserve = 0;
  EXPECT_TRUE(typoEdges(*engine_, "nihap", 0).empty());
  EXPECT_TRUE(engine_->caches().tailTypoCache.empty());
}

// The word pass takes what the tail pass before it at the same position found about each
// variant of the same letters; it must find the same lists as when it asks for itself. The
// inputs have neighbour, swap, doubled-letter and edit variants inside the letters, and "niha"
// one that only extends them, which the tail pass never asks about.
TEST_F(TypoEdges, WordPassFindsTheSameAfterTheTailPass) {
  const char* const inputs[] = {"nihap",   "nihhao",    "niha", "nhiao", "zongguo",
                                "zhonguo", "zhongguoo", "haoo", "xian"};
  for (const bool edits : {true, false}) {
    for (const char* input : inputs) {
      SCOPED_TRACE(input + std::string(edits ? " with edits" : ""));
      engine_->tuning().latticeEdits = edits;
      std::unordered_map<std::string, std::vector<PinyinEngine::Hit>> lists[2];
      for (const bool tailFirst : {true, false}) {
        engine_->clearCache();
        engine_->tuning().typoLiveTail = tailFirst;
        (void)typoEdges(*engine_, input, 0);
        lists[tailFirst ? 0 : 1] = engine_->caches().typoWordCache;
      }
      EXPECT_FALSE(lists[0].empty());
      EXPECT_EQ(lists[0], lists[1]);
    }
  }
  engine_->tuning().latticeEdits = true;
  engine_->tuning().typoLiveTail = true;
}

TEST_F(TypoEdges, CancelledPassesStoreNothing) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext cancelled(token);
  EXPECT_TRUE(typoEdges(*engine_, cancelled, "nihap", 0).empty());
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_TRUE(engine_->caches().typoCache.empty());
  EXPECT_TRUE(engine_->caches().typoWordCache.empty());
  EXPECT_TRUE(engine_->caches().tailTypoCache.empty());

  // The next request gets its edges and keeps the lists.
  DecodeContext running(std::make_shared<EngineCancellationToken>());
  const auto edges = summary(typoEdges(*engine_, running, "nihap", 0));
  EXPECT_NE(std::find(edges.begin(), edges.end(), "你好 5 12000 side"), edges.end());
  EXPECT_NE(std::find(edges.begin(), edges.end(), "你好 5 12000"), edges.end());
  EXPECT_FALSE(engine_->caches().typoWordCache.empty());
  EXPECT_FALSE(engine_->caches().tailTypoCache.empty());
}

}  // namespace
}  // namespace torvik
