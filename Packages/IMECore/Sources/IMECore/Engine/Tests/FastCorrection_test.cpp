#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::plain;
using test::TempFolder;
using Texts = std::vector<std::string>;

// A few words that one-letter slips of "nihhao", "ninhao" and "wde" reach.
class FastCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"我", {"wo"}, -20000},
                                   {"的", {"de"}, -2000},
                                   {"饿", {"e"}, -3000},
                                   {"恩", {"en"}, -6000},
                                   {"你好", {"ni", "hao"}, -3000},
                                   {"您好", {"nin", "hao"}, -2000},
                                   {"还", {"hai"}, -2000}});
    ASSERT_NE(engine_, nullptr);
    engine_->setCorrectionQueryObserver([this](std::string_view text, const DecodeContext& sub) {
      asked_.emplace_back(text);
      askedSuspended_.push_back(sub.rerankSuspended);
    });
  }

  // The fast correction of `letters` against their own exact result, with the edits it asked
  // for in `asked_` and its finding in `found_`.
  std::optional<Candidate> correct(std::string_view letters) {
    const auto exact = engine_->queryExact(letters);
    asked_.clear();
    askedSuspended_.clear();
    found_ = engine_->fastCorrection(ctx_, letters, exact);
    return found_.candidate;
  }

  int64_t bestScoreOf(std::string_view letters) {
    const auto score = engine_->queryExact(letters).bestScore;
    EXPECT_TRUE(score.has_value()) << letters;
    return score.value_or(0);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx_;
  FastCorrectionFinding found_;
  Texts asked_;
  std::vector<bool> askedSuspended_;
};

TEST(FastCorrectionPieces, FixPriorClampsTheEditKind) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().fixPriorSame = 1;
  engine->tuning().fixPriorDup = 2;
  engine->tuning().fixPriorDelete = 3;
  engine->tuning().fixPriorInsert = 4;
  struct Case {
    int64_t kind;
    int64_t prior;
  };
  const Case cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 4}, {INT64_MIN, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(engine->fixPrior(c.kind), c.prior);
  }
}

TEST(FastCorrectionPieces, DeletableNeedsADoubleOrANeighbouringKey) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  struct Case {
    std::string_view letters;
    int64_t at;
    bool needsNeighbor;
    bool legacy;
    bool expected;
  };
  const Case cases[] = {
      {"nihhao", 2, true, false, true},  // doubles the next letter
      {"nihhao", 3, true, false, true},  // doubles the letter before
      {"nihao", 2, true, false, false},  // i and a are not keys next to h
      {"nihao", 2, false, false, true}, {"nihao", 2, true, true, true},
      {"wde", 1, true, false, true},   // e sits next to d
      {"wde", 0, true, false, false},  // d does not sit next to w
      {"ab", -1, false, false, false},  {"ab", 2, false, false, false},
      {"", 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.letters) + " at " + std::to_string(c.at));
    engine->tuning().fixDeleteNeedsNeighbor = c.needsNeighbor;
    engine->tuning().legacyMode = c.legacy;
    EXPECT_EQ(engine->deletable(c.letters, c.at), c.expected);
  }
}

TEST(FastCorrectionPieces, NeighborKeysAreThoseOfLowerCaseLetters) {
  struct Case {
    std::string_view character;
    std::string_view keys;
  };
  const Case cases[] = {{"a", "qsz"}, {"q", "wa"}, {"m", "njk"}, {"A", ""},
                        {"", ""},     {"ab", ""},  {"中", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(PinyinEngine::neighborKeys(c.character), c.keys);
  }
}

TEST(FastCorrectionPieces, BestFullCandidateIsTheFirstWholeInputSentenceOrWord) {
  using Kind = Candidate::Kind;
  const std::vector<Candidate> ignored = {
      plain("😀", 4, Kind::emoji),         plain("nihao", 4, Kind::english),
      plain("niha", 4, Kind::raw),        plain("联想", 4, Kind::association),
      plain("。", 4, Kind::symbol),       plain("你", 2, Kind::word),
      plain("你好啊", 5, Kind::sentence),
  };
  auto candidates = ignored;
  EXPECT_EQ(PinyinEngine::bestFullCandidate(candidates, 4), std::nullopt);
  candidates.push_back(plain("你好", 4, Kind::word));
  candidates.push_back(plain("你号", 4, Kind::sentence));
  const auto best = PinyinEngine::bestFullCandidate(candidates, 4);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(best->text, "你好");
  EXPECT_EQ(PinyinEngine::bestFullCandidate(CompositionResult{}, 0), std::nullopt);
}

TEST_F(FastCorrection, ShapesWithoutABrokenPieceToRepairAreNotSearched) {
  struct Case {
    std::string_view letters;
    bool searched;
  };
  const Case cases[] = {
      {"nihao", false},                // whole syllables throughout
      {"hai", false},                  // one token
      {"zhd", false},                  // initials only
      {"Nihhao", false},               // not all lower-case letters
      {"nihaonihaonihaonizh", false},  // broken only at the end, 19 letters
      {"nihaonihaonihaoezh", true},    // the same at 18 letters
      {"bpmfdguo", false},             // five broken pieces
      {"bpmfguo", true},               // four
      {"nihhao", true},
  };
  // The two long inputs break only at the end; the two initial runs break four and five times.
  for (const std::string_view letters : {"nihaonihaonihaonizh", "nihaonihaonihaoezh"}) {
    const auto tokens = Pinyin::segment(letters);
    EXPECT_TRUE(std::all_of(tokens.begin(), tokens.end() - 1, [](const PinyinToken& t) {
      return t.isFullSyllable;
    })) << letters;
  }
  EXPECT_EQ(Pinyin::segment("bpmfguo").size(), 5U);
  EXPECT_EQ(Pinyin::segment("bpmfdguo").size(), 6U);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    // A search that gets past its shape tests says so; an early stop finds nothing.
    const auto corrected = correct(c.letters);
    EXPECT_EQ(found_.searched, c.searched);
    if (!c.searched) {
      EXPECT_EQ(corrected, std::nullopt);
      EXPECT_TRUE(asked_.empty());
      EXPECT_FALSE(found_.sameLength);
      EXPECT_FALSE(found_.dup);
      EXPECT_EQ(found_.adjusted, std::nullopt);
    }
  }
}

TEST_F(FastCorrection, TailOnlyInputTriesOnlySameLengthEditsThatComplete) {
  const std::string letters = "nihaoeh";  // ni hao e h: broken only at the end
  const auto typed = Pinyin::segment(letters);
  ASSERT_EQ(typed.size(), 4U);
  ASSERT_FALSE(typed.back().isFullSyllable);

  engine_->tuning().fastFinalMustComplete = true;
  (void)correct(letters);
  const Texts completing = asked_;
  EXPECT_FALSE(completing.empty());
  for (const auto& text : completing) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size(), letters.size());
    const auto tokens = Pinyin::segment(text);
    ASSERT_FALSE(tokens.empty());
    EXPECT_TRUE(tokens.back().isFullSyllable);
    EXPECT_LT(tokens.size(), typed.size());
  }

  engine_->tuning().fastFinalMustComplete = false;
  (void)correct(letters);
  EXPECT_GT(asked_.size(), completing.size());
  for (const auto& text : asked_) EXPECT_EQ(text.size(), letters.size()) << text;
}

TEST_F(FastCorrection, DoubledLetterIsRemovedAtItsOwnPriorWithoutPieceCost) {
  struct Case {
    int64_t dupPrior;
  };
  for (const Case c : {Case{3000}, Case{500}}) {
    SCOPED_TRACE(c.dupPrior);
    engine_->tuning().fixPriorDup = c.dupPrior;
    const auto corrected = correct("nihhao");
    ASSERT_TRUE(corrected.has_value());
    EXPECT_EQ(corrected->text, "你好");
    EXPECT_EQ(corrected->consumed, 5);  // as its own query gave it
    EXPECT_TRUE(found_.dup);
    EXPECT_FALSE(found_.sameLength);
    EXPECT_EQ(found_.adjusted, bestScoreOf("nihao") - c.dupPrior);
    // Dropping either h gives the same letters, asked once.
    EXPECT_EQ(std::count(asked_.begin(), asked_.end(), "nihao"), 1);
  }
}

TEST_F(FastCorrection, SubstitutionThatSavesAPiecePaysThePieceCost) {
  engine_->tuning().fixPriorDup = 100000;  // out of the way
  struct Case {
    int64_t charCost;
  };
  for (const Case c : {Case{3000}, Case{0}}) {
    SCOPED_TRACE(c.charCost);
    engine_->tuning().fixCharCost = c.charCost;
    const auto corrected = correct("nihhao");  // h → n: nin hao, one piece fewer
    ASSERT_TRUE(corrected.has_value());
    EXPECT_EQ(corrected->text, "您好");
    EXPECT_TRUE(found_.sameLength);
    EXPECT_FALSE(found_.dup);
    EXPECT_EQ(found_.adjusted, bestScoreOf("ninhao") - engine_->tuning().fixPriorSame - c.charCost);
  }
}

TEST_F(FastCorrection, WithoutPathScoresTheCandidateScoreDecides) {
  engine_->tuning().fixByPathScore = false;
  const auto corrected = correct("nihhao");
  ASSERT_TRUE(corrected.has_value());
  EXPECT_EQ(corrected->text, "您好");  // scores above 你好 as a word
  EXPECT_EQ(found_.adjusted, std::nullopt);
  EXPECT_FALSE(found_.dup);
}

TEST_F(FastCorrection, AsksEachEditedTextOnceWithinTheBudget) {
  (void)correct("nihhao");
  const Texts all = asked_;
  ASSERT_GT(all.size(), 3U);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());

  struct Case {
    int64_t budget;
    size_t asked;
  };
  const Case cases[] = {{0, 0}, {-5, 0}, {1, 1}, {3, 3}, {80, all.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    engine_->tuning().fastCorrectionBudget = c.budget;
    (void)correct("nihhao");
    EXPECT_EQ(asked_, Texts(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.asked)));
  }
}

TEST_F(FastCorrection, SearchesWithoutRerankAndLeavesTheCallersContextAlone) {
  for (const bool legacy : {false, true}) {
    for (const std::string_view letters : {"hai", "nihhao", "wde"}) {
      SCOPED_TRACE(std::string(letters) + (legacy ? " legacy" : ""));
      engine_->tuning().legacyMode = legacy;
      (void)correct(letters);
      EXPECT_FALSE(ctx_.rerankSuspended);
      for (const bool suspended : askedSuspended_) EXPECT_TRUE(suspended);
    }
  }
}

TEST_F(FastCorrection, LegacySearchTriesWholeSyllableSubstitutionsAndSwapsOnly) {
  engine_->tuning().legacyMode = true;
  const auto corrected = correct("wde");
  ASSERT_TRUE(corrected.has_value());
  EXPECT_EQ(corrected->text, "饿的");
  ASSERT_FALSE(asked_.empty());
  for (const auto& text : asked_) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text.size(), 3U);
    for (const auto& token : Pinyin::segment(text)) EXPECT_TRUE(token.isFullSyllable);
  }
  // The legacy search reports only its candidate.
  EXPECT_FALSE(found_.sameLength);
  EXPECT_EQ(found_.adjusted, std::nullopt);
}

}  // namespace
}  // namespace torvik
