#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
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
using test::TempFolder;
using test::textsOf;
using Texts = std::vector<std::string>;

// The text of each candidate, with "+" after a shown correction.
Texts marked(const std::vector<Candidate>& candidates) {
  Texts out;
  for (const auto& c : candidates) out.push_back(c.text + (c.comment == "纠错" ? "+" : ""));
  return out;
}

std::vector<LexEntry> correctionWords() {
  return {{"我", {"wo"}, -20000},
          {"的", {"de"}, -2000},
          {"饿", {"e"}, -3000},
          {"恩", {"en"}, -6000},
          {"你好", {"ni", "hao"}, -3000},
          {"你", {"ni"}, -4000},
          {"找过", {"zhao", "guo"}, -500},
          {"中国", {"zhong", "guo"}, -3000},
          // A second, made-up reading, so that inserting one e reaches 中国.
          {"中国", {"zhe", "guo"}, -1000},
          {"啊", {"a"}, -4000},
          {"安定", {"an", "ding"}, -5000},
          {"爱戴", {"ai", "dai"}, -6000},
          {"暗淡", {"an", "dan"}, -7000},
          {"阿爹", {"a", "die"}, -8000},
          {"按动", {"an", "dong"}, -9000}};
}

// The 26-key query over a handful of words, without post stages. The lattice's own typo edges are
// off unless a test turns them on, so that the exact result does not repair the slips itself.
class CorrectionChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, correctionWords());
    ASSERT_NE(engine_, nullptr);
    engine_->tuning().disabledStages = {"learnedRank", "english", "names", "wetypeOrder"};
    engine_->tuning().latticeTypos = false;
    engine_->tuning().latticeEdits = false;
    engine_->tuning().latticeAccents = false;
    engine_->tuning().typoLiveTail = false;
    engine_->setCorrectionQueryObserver([this](std::string_view text, const DecodeContext&) {
      // Split-initials queries always hold an apostrophe; correction edits never do.
      if (text.find('\'') == std::string_view::npos) ++edits_;
    });
  }

  CompositionResult run(std::string_view input) {
    edits_ = 0;
    return engine_->query(input);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  int64_t edits_ = 0;
};

TEST(IsPureAbbreviation, TrueWhenNoTokenHoldsAVowel) {
  struct Case {
    std::string_view letters;
    bool expected;
  };
  const Case cases[] = {
      {"zhd", true}, {"bpmf", true}, {"zhguo", false}, {"nvh", false}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    EXPECT_EQ(PinyinEngine::isPureAbbreviation(Pinyin::segment(c.letters)), c.expected);
  }
}

TEST_F(CorrectionChoice, OnlyPlainLowerCaseInputOfThreeToFortyLettersIsCorrected) {
  std::string forty = "wde";
  for (int i = 0; i < 7; ++i) forty += "nihao";
  forty += "ni";
  ASSERT_EQ(forty.size(), 40U);
  const std::string fortyOne = forty.substr(0, 38) + "hao";
  ASSERT_EQ(fortyOne.size(), 41U);
  engine_->tuning().fastCorrectionBudget = 1;
  struct Case {
    std::string input;
    bool legacy;
    bool searched;
  };
  const Case cases[] = {
      {"wde", false, true},
      {"eh", false, false},  // e h would become en or he
      {"wd'e", false, false},
      {"Wde", false, false},
      {"wdé", false, false},
      {forty, false, true},
      {fortyOne, false, false},
      {"nihaonihaonihaowde", true, true},
      {"nihaonihaonihaoewde", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.legacy ? " legacy" : ""));
    engine_->tuning().legacyMode = c.legacy;
    const auto result = run(c.input);
    EXPECT_EQ(edits_ > 0, c.searched);
    if (!c.searched) {
      EXPECT_TRUE(std::none_of(result.candidates.begin(), result.candidates.end(),
                               [](const Candidate& x) { return x.comment == "纠错"; }));
    }
  }
}

TEST_F(CorrectionChoice, ShowsTheCorrectionFirstOrSecondInPlaceOfItsText) {
  struct Case {
    std::string_view input;
    int64_t firstMargin;
    Texts expected;
  };
  const Case cases[] = {
      {"wde", 2000, {"饿的+", "我的", "我"}},
      {"wde", 1000000, {"我的", "饿的+", "我"}},
      // The exact 你好 covers only "nih"; the correction takes its place.
      {"nihhao", 2000, {"你好+", "你", "nihhao"}},
      {"nihhao", 1000000, {"你", "你好+", "nihhao"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.firstMargin));
    engine_->tuning().fixFirstMargin = c.firstMargin;
    const auto result = run(c.input);
    EXPECT_EQ(marked(result.candidates), c.expected);
    for (const auto& candidate : result.candidates) {
      if (candidate.comment == "纠错") {
        EXPECT_EQ(candidate.consumed, std::ssize(c.input));
      }
    }
    const auto exact = engine_->queryExact(c.input);
    EXPECT_EQ(result.preedit, exact.preedit);
    EXPECT_EQ(result.bestScore, exact.bestScore);
  }
}

TEST_F(CorrectionChoice, TypedBestIsNotShownAgain) {
  // With its typo edges the exact query already repairs "nihhao" into 你好 as its best.
  engine_->tuning().latticeTypos = true;
  engine_->tuning().latticeEdits = true;
  engine_->tuning().typoLiveTail = true;
  engine_->tuning().fixFirstMargin = 1000000;
  const auto exact = engine_->queryExact("nihhao");
  ASSERT_EQ(marked(exact.candidates), (Texts{"你好+", "你"}));
  EXPECT_EQ(marked(run("nihhao").candidates), marked(exact.candidates));
}

TEST_F(CorrectionChoice, CorrectionTheTypedReadingAlreadyOffersIsSkipped) {
  // zhguo lists 中国 as zh + guo; the edit zheguo reaches the same text.
  engine_->tuning().fixShowMargin = -1000000;
  struct Case {
    bool skipsOwnReading;
    Texts expected;
  };
  const Case cases[] = {
      {true, {"找过", "中国"}},
      {false, {"找过", "中国+"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipsOwnReading);
    engine_->tuning().fixSkipsOwnReading = c.skipsOwnReading;
    EXPECT_EQ(marked(run("zhguo").candidates), c.expected);
  }
}

TEST_F(CorrectionChoice, PreparedDeepCorrectionOutranksAPendingFastOne) {
  engine_->tuning().fixFirstMargin =
      1000000;  // the fast correction of "wde" waits for second place
  const Candidate deep("哦的", 2, {"o", "de"}, Candidate::Kind::word, -9000);
  const Candidate typedBest("我的", 3, {"wo", "de"}, Candidate::Kind::sentence, -22000);
  struct Case {
    const char* name;
    std::optional<PinyinEngine::DeepCorrection> prepared;
    bool legacy;
    Texts expected;
  };
  const Case cases[] = {
      {"none", std::nullopt, false, {"我的", "饿的+", "我"}},
      {"deep", PinyinEngine::DeepCorrection{"wde", deep}, false, {"我的", "哦的+", "我"}},
      {"deep rejected", PinyinEngine::DeepCorrection{"wde", typedBest}, false, {"我的", "我"}},
      {"deep of another input",
       PinyinEngine::DeepCorrection{"wdx", deep},
       false,
       {"我的", "饿的+", "我"}},
      {"nothing prepared",
       PinyinEngine::DeepCorrection{"wde", std::nullopt},
       false,
       {"我的", "饿的+", "我"}},
      {"legacy shows the fast one at once",
       PinyinEngine::DeepCorrection{"wde", deep},
       true,
       {"我的", "饿的+", "我"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().legacyMode = c.legacy;
    engine_->setPreparedCorrection(c.prepared);
    const auto result = run("wde");
    EXPECT_EQ(marked(result.candidates), c.expected);
    EXPECT_EQ(engine_->preparedCorrection(), c.prepared);
    for (const auto& candidate : result.candidates) {
      if (candidate.comment == "纠错") {
        EXPECT_EQ(candidate.consumed, 3);
      }
    }
  }
}

TEST_F(CorrectionChoice, SplitAlternativeAndCorrectionShareTheHead) {
  engine_->tuning().vowelSplitMinWeak = 1;  // lets "wde" be read w'd'e
  engine_->tuning().splitInitialBonus = 1000000;
  struct Case {
    int64_t firstMargin;
    Texts expected;
  };
  const Case cases[] = {
      {2000, {"饿的+", "我的饿", "我的", "我"}},
      {1000000, {"我的饿", "饿的+", "我的", "我"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstMargin);
    engine_->tuning().fixFirstMargin = c.firstMargin;
    EXPECT_EQ(marked(run("wde").candidates), c.expected);
  }
}

TEST_F(CorrectionChoice, FoldsInTheSplitAlternativeAndThePairExtras) {
  // a'd: 安定 leads; the other extras follow the ordinary first candidate, each once.
  EXPECT_EQ(textsOf(run("ad").candidates), (Texts{"安定", "啊的", "爱戴", "暗淡", "阿爹", "啊"}));
  // Nothing of the split is kept for the next query.
  EXPECT_EQ(textsOf(run("ad").candidates), (Texts{"安定", "啊的", "爱戴", "暗淡", "阿爹", "啊"}));
}

TEST(CorrectionChoiceWithoutFullCandidate, CorrectionByScoreGoesFirst) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"的", {"de"}, -2000}, {"饿", {"e"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().disabledStages = {"learnedRank", "english", "names", "wetypeOrder"};
  engine->tuning().latticeTypos = false;
  engine->tuning().fixByPathScore = false;
  const auto exact = engine->queryExact("wde");
  ASSERT_EQ(PinyinEngine::bestFullCandidate(exact, 3), std::nullopt);
  const auto result = engine->query("wde");
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates.front().text, "饿的");
  EXPECT_EQ(result.candidates.front().comment, "纠错");
}

TEST_F(CorrectionChoice, DiagnosticsDecodeAndRestoreTheirSwitches) {
  const auto exact = engine_->queryExact("nihao");
  ASSERT_TRUE(exact.bestScore.has_value());
  const auto paths = engine_->diagPaths("nihao");
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), (std::pair<std::string, int64_t>{"你好", *exact.bestScore}));

  EXPECT_EQ(engine_->diagBestScore("nihao", std::nullopt, 2), exact.bestScore);
  EXPECT_EQ(engine_->diagBestScore("nihao", "你好", 1), exact.bestScore);
  // The forced decodes leave nothing behind for the next query.
  EXPECT_EQ(engine_->queryExact("nihao").bestScore, exact.bestScore);
}

}  // namespace
}  // namespace torvik
