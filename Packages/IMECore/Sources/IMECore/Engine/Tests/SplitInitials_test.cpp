#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/QueryFixture.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::plain;
using test::TempFolder;
using test::textsOf;
using Texts = std::vector<std::string>;

// What the forced-split query was asked, and whether a, e and o stood for initials in it.
struct ForcedQuery {
  std::string text;
  bool vowelAsInitial = false;

  friend bool operator==(const ForcedQuery&, const ForcedQuery&) = default;
};

// Single characters for runs of initials, a few two-syllable words for "a" + "d", and one
// three-syllable word for "b" + "zh".
class SplitInitials : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"知道", {"zhi", "dao"}, -6000},
                                   {"在", {"zai"}, -3000},
                                   {"和", {"he"}, -3000},
                                   {"的", {"de"}, -2000},
                                   {"我", {"wo"}, -3000},
                                   {"个", {"ge"}, -3000},
                                   {"二", {"er"}, -4000},
                                   {"啊", {"a"}, -4000},
                                   {"安定", {"an", "ding"}, -5000},
                                   {"爱戴", {"ai", "dai"}, -6000},
                                   {"暗淡", {"an", "dan"}, -7000},
                                   {"阿爹", {"a", "die"}, -8000},
                                   {"按动", {"an", "dong"}, -9000},
                                   {"不在乎", {"bu", "zai", "hu"}, -6000}});
    ASSERT_NE(engine_, nullptr);
    engine_->setCorrectionQueryObserver([this](std::string_view text, const DecodeContext& sub) {
      asked_.push_back({std::string(text), sub.vowelAsInitial});
    });
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  std::vector<ForcedQuery> asked_;
  DecodeContext ctx_;
};

TEST_F(SplitInitials, AsksTheOtherSplitOfEachEligibleShape) {
  struct Case {
    std::string_view input;
    bool legacy;
    std::optional<ForcedQuery> expected;
  };
  const Case cases[] = {
      {"zhd", false, ForcedQuery{"z'h'd", false}},
      {"wgde", false, ForcedQuery{"w'g'd'e", true}},
      {"ad", false, ForcedQuery{"a'd", true}},
      // A pair without an open syllable falls back to the retroflex split.
      {"bzh", false, ForcedQuery{"b'z'h", false}},
      {"zhdzhdzhdz", false, ForcedQuery{"z'h'd'z'h'd'z'h'd'z", false}},
      {"ae", false, std::nullopt},
      {"aod", false, std::nullopt},   // ao is not open
      {"zhed", false, std::nullopt},  // zhe is not open, and it holds a vowel
      {"dme", false, std::nullopt},   // one partial token is too few
      {"zh'd", false, std::nullopt},
      {"z", false, std::nullopt},
      {"zhdzhdzhdzh", false, std::nullopt},
      {"zhd", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.legacy ? " legacy" : ""));
    engine_->tuning().legacyMode = c.legacy;
    asked_.clear();
    const auto found = engine_->splitInitialsAlternative(ctx_, c.input, CompositionResult{});
    EXPECT_FALSE(ctx_.vowelAsInitial);
    EXPECT_EQ(found.queried, c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(asked_, std::vector<ForcedQuery>{*c.expected});
    } else {
      EXPECT_TRUE(asked_.empty());
      EXPECT_EQ(found.alternative, std::nullopt);
      EXPECT_TRUE(found.vowelPairExtras.empty());
    }
  }
}

TEST_F(SplitInitials, BeatsTheOrdinaryResultByScoreAndExtraCharacters) {
  const auto forced = engine_->queryExact("z'h'd");
  ASSERT_TRUE(forced.bestScore.has_value());
  ASSERT_FALSE(forced.candidates.empty());
  ASSERT_EQ(forced.candidates.front().text, "在和的");
  const int64_t s = *forced.bestScore;

  struct Case {
    const char* name;
    std::vector<Candidate> ordinary;
    std::optional<int64_t> ordinaryBest;
    bool returned;
  };
  // The ordinary first whole-input candidate has two characters: one character of credit.
  const std::vector<Candidate> twoCharacters = {plain("在", 1), plain("知道", 3)};
  const Case cases[] = {
      {"no ordinary score", twoCharacters, std::nullopt, true},
      {"just below", twoCharacters, s + 4000 - 1, true},
      {"tie", twoCharacters, s + 4000, false},
      {"no ordinary whole-input candidate", {plain("在", 1)}, s + 12000 - 1, true},
      {"no ordinary whole-input candidate, tie", {}, s + 12000, false},
      {"same length", {plain("zhd", 3, Candidate::Kind::raw)}, s - 1, true},
      {"same length, tie", {plain("zhd", 3, Candidate::Kind::raw)}, s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompositionResult over;
    over.candidates = c.ordinary;
    over.bestScore = c.ordinaryBest;
    const auto alternative = engine_->splitInitialsAlternative(ctx_, "zhd", over).alternative;
    if (c.returned) {
      ASSERT_TRUE(alternative.has_value());
      EXPECT_EQ(*alternative, forced.candidates.front());
    } else {
      EXPECT_EQ(alternative, std::nullopt);
    }
  }
}

TEST_F(SplitInitials, VowelPairKeepsTheForcedWholeInputWords) {
  struct Case {
    int64_t extraCount;
    Texts extras;
  };
  const Case cases[] = {
      {3, {"安定", "爱戴", "暗淡", "阿爹"}},
      {0, {"安定"}},
      {-1, {}},
  };
  const auto ordinary = engine_->queryExact("ad");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extraCount);
    engine_->tuning().vowelPairExtraCount = c.extraCount;
    const auto found = engine_->splitInitialsAlternative(ctx_, "ad", ordinary);
    const auto& alternative = found.alternative;
    EXPECT_EQ(textsOf(found.vowelPairExtras), c.extras);
    for (const auto& extra : found.vowelPairExtras) {
      EXPECT_EQ(extra.kind, Candidate::Kind::word);
      EXPECT_EQ(extra.consumed, 2);
    }
    // Under a vowel split a word may be the alternative.
    ASSERT_TRUE(alternative.has_value());
    EXPECT_EQ(alternative->text, "安定");
    EXPECT_EQ(alternative->kind, Candidate::Kind::word);
  }
}

TEST_F(SplitInitials, RetroflexSplitNeedsASentenceButStillGivesPairExtras) {
  const auto found = engine_->splitInitialsAlternative(ctx_, "bzh", engine_->queryExact("bzh"));
  EXPECT_EQ(found.alternative, std::nullopt);
  EXPECT_EQ(textsOf(found.vowelPairExtras), Texts{"不在乎"});
}

TEST_F(SplitInitials, SplitOutsideThePairCaseEmptiesTheExtras) {
  const auto found = engine_->splitInitialsAlternative(ctx_, "wgde", engine_->queryExact("wgde"));
  EXPECT_TRUE(found.queried);
  EXPECT_TRUE(found.vowelPairExtras.empty());
}

}  // namespace
}  // namespace torvik
