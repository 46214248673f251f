#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"

namespace torvik {
namespace {

using test::lettersOf;
using test::makeEngine;
using test::TempFolder;
using Words = std::vector<std::string>;
using Lattice = std::vector<std::vector<Edge>>;

// Each edge as "word start-end score", with " predicted", " late N" and " penalty N" when set.
Words summary(const std::vector<Edge>& edges) {
  Words out;
  for (const auto& e : edges) {
    std::string s = e.word + " " + std::to_string(e.start) + "-" + std::to_string(e.end) + " " +
                    std::to_string(e.score);
    if (e.predicted) s += " predicted";
    if (e.lateCost != 0) s += " late " + std::to_string(e.lateCost);
    if (e.penalty != 0) s += " penalty " + std::to_string(e.penalty);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Edge> typoEdges(const std::vector<Edge>& edges) {
  std::vector<Edge> out;
  for (const auto& e : edges) {
    if (e.penalty > 0) out.push_back(e);
  }
  return out;
}

class T9LatticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"啊", {"a"}, -4000},
                                   {"你", {"ni"}, -3000},
                                   {"好", {"hao"}, -3500},
                                   {"你好", {"ni", "hao"}, -5000},
                                   {"你啊", {"ni", "a"}, -6000},
                                   {"卡好", {"ka", "hao"}, -6000},
                                   {"你好你好", {"ni", "hao", "ni", "hao"}, -7000},
                                   {"你好你好啊", {"ni", "hao", "ni", "hao", "a"}, -7500}});
    ASSERT_NE(engine_, nullptr);
  }

  Lattice build(std::string_view units, const std::set<int64_t>& forced = {}) {
    return engine_->nineKey().t9Lattice(ctx, lettersOf(units), forced);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
};

TEST_F(T9LatticeTest, EmptyInputGivesAnEmptyLatticeAndAnUnknownKeyAFiller) {
  EXPECT_TRUE(build("").empty());
  const auto one = build("1");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(summary(one[0]), (Words{"1 0-1 -40000"}));
  EXPECT_TRUE(one[0][0].syllables.empty());
}

TEST_F(T9LatticeTest, FillersKeepEveryReachablePositionConnected) {
  engine_->tuning().t9Typos = false;
  const auto lattice = build("6164");
  ASSERT_EQ(lattice.size(), 4u);
  EXPECT_EQ(summary(lattice[0]), (Words{"6 0-1 -40000"}));
  EXPECT_EQ(summary(lattice[1]), (Words{"1 1-2 -40000"}));
  EXPECT_EQ(summary(lattice[2]),
            (Words{"你 2-4 -3000", "你 2-4 -3000 predicted late 16500",
                   "你好 2-4 -5000 predicted late 16500", "你啊 2-4 -6000 predicted late 16500",
                   "你好你好 2-4 -7000 predicted late 16500",
                   "你好你好啊 2-4 -7500 predicted late 16500"}));
  EXPECT_TRUE(lattice[3].empty());  // unreachable: nothing ends at 3
}

TEST_F(T9LatticeTest, PredictionsNeedTwoUnitsAtTheStartAndTheMidMinimumLater) {
  engine_->tuning().t9Typos = false;
  const auto predicted = [](const std::vector<Edge>& edges) {
    int64_t count = 0;
    for (const auto& e : edges) count += e.predicted ? 1 : 0;
    return count;
  };
  EXPECT_EQ(predicted(build("6")[0]), 0);
  EXPECT_GT(predicted(build("64")[0]), 0);
  // "啊" reaches position 1, from where one unit is left.
  EXPECT_GT(predicted(build("26")[1]), 0);
  engine_->caches().exactCache.clear();
  engine_->tuning().t9MidPrefixMinKeys = 2;
  EXPECT_EQ(predicted(build("26")[1]), 0);
  engine_->tuning().t9MidPrefixLimit = 1;
  const auto limited = build("264")[1];
  EXPECT_EQ(predicted(limited), 1);
}

TEST_F(T9LatticeTest, KeypadTyposCarryThePenaltyOfTheirCheapestKind) {
  struct Case {
    std::string name;
    std::string typed;
    std::string word;
    int64_t end;
    std::optional<int64_t> penalty;  // none: no typo edge of that word
  };
  const Case cases[] = {
      {"a doubled key is a repeat, not an extra press", "6642", "你啊", 4, 8000},
      {"an extra key", "644263", "你好", 6, 14000},
      {"a neighbour key", "64423", "你好", 5, 10000},
      {"adjacent keys swapped, cheaper than two neighbours", "25426", "卡好", 5, 9000},
      {"two neighbour keys", "65436", "你好", 5, 19000},
      {"two neighbour keys need more than four keys", "552", "你啊", 3, std::nullopt},
      {"a missing key below ten keys", "644266442", "你好你好", 9, 9000},
      {"too short for a typo span", "42", "你啊", 2, std::nullopt},
      {"no missing key from ten keys on", "6442664426", "你好你好啊", 10, std::nullopt},
      {"one-syllable words are no typo words", "423", "好", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lattice = build(c.typed);
    std::optional<int64_t> penalty;
    for (const auto& e : typoEdges(lattice[0])) {
      if (e.word == c.word && e.end == c.end) {
        EXPECT_FALSE(penalty) << "twice";
        penalty = e.penalty;
        EXPECT_FALSE(e.predicted);
        EXPECT_EQ(e.lateCost, 0);
      }
    }
    EXPECT_EQ(penalty, c.penalty);
  }
}

TEST_F(T9LatticeTest, MissingKeyInFrontFollowsItsSwitch) {
  // "4642" lacks the leading "6" of "米你啊" (64642).
  TempFolder folder;
  auto engine = makeEngine(folder, {{"米你啊", {"mi", "ni", "a"}, -6000}});
  ASSERT_NE(engine, nullptr);
  const auto penaltyOf = [&](PinyinEngine& e) -> std::optional<int64_t> {
    for (const auto& edge : typoEdges(e.nineKey().t9Lattice(ctx, lettersOf("4642"), {})[0])) {
      if (edge.word == "米你啊") return edge.penalty;
    }
    return std::nullopt;
  };
  EXPECT_EQ(penaltyOf(*engine), 9000);  // "6" inserted in front of "4642"
  engine->caches().t9TypoCache.clear();
  engine->tuning().t9LeadingMissingKey = false;
  EXPECT_EQ(penaltyOf(*engine), std::nullopt);
}

TEST_F(T9LatticeTest, TypoSpansStopAtLettersAndForcedBoundaries) {
  struct Case {
    std::string name;
    std::string units;
    std::set<int64_t> forced;
    int64_t from;
    Words words;  // typo edges starting at `from`, as "word start-end"
  };
  const Case cases[] = {
      {"digits only", "6642", {}, 0, {"你啊 0-4"}},
      {"a boundary two keys in blocks the position", "6642", {2}, 0, {}},
      {"a letter ends the span", "66h2", {}, 0, {}},
      {"a one ends the span", "66412", {}, 0, {}},
      {"a boundary after the span is fine", "66424", {4}, 0, {"你啊 0-4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto units = lettersOf(c.units);
    std::vector<Edge> into;
    std::vector<bool> reachable(units.size() + 1, false);
    engine_->nineKey().addT9TypoEdges(ctx, units, c.from, into, reachable, std::ssize(units),
                                      c.forced);
    Words got;
    for (const auto& e : into) {
      got.push_back(e.word + " " + std::to_string(e.start) + "-" + std::to_string(e.end));
      EXPECT_TRUE(reachable[static_cast<size_t>(e.end)]);
    }
    EXPECT_EQ(got, c.words);
  }
}

TEST_F(T9LatticeTest, TypoWordsBeyondTheLimitKeepTheBestRanksThenWordOrder) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"米啊", {"mi", "a"}, -6000},
                                    {"泥啊", {"ni", "a"}, -6000},
                                    {"你啊", {"ni", "a"}, -6000},
                                    {"拟啊", {"ni", "a"}, -9000}});
  ASSERT_NE(engine, nullptr);
  const auto words = [&](int64_t limit) {
    engine->caches().t9TypoCache.clear();
    engine->tuning().t9TypoHitLimit = limit;
    Words out;
    for (const auto& e : typoEdges(engine->nineKey().t9Lattice(ctx, lettersOf("6642"), {})[0])) {
      out.push_back(e.word);
    }
    return out;
  };
  // Within the limit the list keeps the lexicon's order (heaviest first, then stored order).
  EXPECT_EQ(words(32), (Words{"米啊", "泥啊", "你啊", "拟啊"}));
  EXPECT_EQ(words(0), (Words{"米啊", "泥啊", "你啊", "拟啊"}));
  // Cut to two: the three tied ranks are ordered by their UTF-8 text.
  EXPECT_EQ(words(2), (Words{"你啊", "泥啊"}));
}

TEST_F(T9LatticeTest, TypoEdgesFollowTheirSwitches) {
  struct Case {
    std::string name;
    bool typos;
    bool defer;
    bool whileTyping;
    bool legacy;
    bool correction;
    bool expected;
  };
  const Case cases[] = {
      {"defaults", true, false, true, false, true, true},
      {"while typing, allowed", true, true, true, false, true, true},
      {"while typing, not allowed", true, true, false, false, true, false},
      {"switched off", false, false, true, false, true, false},
      {"legacy mode", true, false, true, true, true, false},
      {"typo correction off", true, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().t9Typos = c.typos;
    ctx.deferNeuralRerank = c.defer;
    engine_->tuning().t9TyposWhileTyping = c.whileTyping;
    engine_->tuning().legacyMode = c.legacy;
    engine_->tuning().typoCorrection = c.correction;
    EXPECT_EQ(typoEdges(build("6642")[0]).empty(), !c.expected);
  }
}

TEST_F(T9LatticeTest, TypoListsAreMemoisedPerKeyStringAtAnyPosition) {
  build("6642");
  ASSERT_TRUE(engine_->caches().t9TypoCache.contains("6642"));
  engine_->caches().t9TypoCache["6642"] = {
      {PinyinEngine::Hit{.word = "memo", .syllables = {"x", "y"}}, 7}};
  // "啊" reaches position 1; the span 1..5 has the same key string.
  const auto lattice = build("26642");
  EXPECT_EQ(summary(typoEdges(lattice[1])), (Words{"memo 1-5 0 penalty 7"}));
}

TEST(T9Lattice, NoWordIsLookedUpOverMoreThanThirtySixUnits) {
  DecodeContext ctx;
  TempFolder folder;
  std::vector<LexEntry> entries;
  for (const size_t length : {36u, 37u}) {
    std::string word;
    for (size_t i = 0; i < length; ++i) word += "啊";
    entries.push_back({word, std::vector<std::string>(length, "a"), -5000});
  }
  auto engine = makeEngine(folder, entries);
  ASSERT_NE(engine, nullptr);
  engine->tuning().t9Typos = false;
  const auto lattice = engine->nineKey().t9Lattice(ctx, lettersOf(std::string(37, '2')), {});
  ASSERT_EQ(lattice.size(), 37u);
  std::set<int64_t> ends;
  for (const auto& e : lattice[0]) ends.insert(e.end);
  EXPECT_TRUE(ends.contains(36));
  EXPECT_FALSE(ends.contains(37));
}

TEST_F(T9LatticeTest, CancelledBuildStopsWithTheFlagSet) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  ctx = DecodeContext(token);
  const auto lattice = build("64426");
  EXPECT_TRUE(ctx.cancelled());
  ASSERT_EQ(lattice.size(), 5u);
  for (const auto& list : lattice) EXPECT_TRUE(list.empty());
  EXPECT_TRUE(engine_->caches().t9TypoCache.empty());
}

}  // namespace
}  // namespace torvik
