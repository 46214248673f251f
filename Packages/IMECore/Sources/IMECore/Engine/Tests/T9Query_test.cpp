#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"

namespace torvik {
namespace {

using test::makeQueryEngine;
using test::makeUnigrams;
using test::QueryData;
using test::TempFolder;
using test::textsOf;
using Words = std::vector<std::string>;

// Each candidate as "text kind consumed", with " 纠错" for a correction.
Words summary(const CompositionResult& result) {
  Words out;
  for (const auto& c : result.candidates) {
    std::string s = c.text + " " + std::string(Candidate::kindRawValue(c.kind)) + " " +
                    std::to_string(c.consumed);
    if (c.comment) s += " " + *c.comment;
    out.push_back(std::move(s));
  }
  return out;
}

QueryData nineKeyData() {
  return {.entries = {{"你", {"ni"}, -3000},
                      {"泥", {"ni"}, -4000},
                      {"米", {"mi"}, -3500},
                      {"好", {"hao"}, -3200},
                      {"号", {"hao"}, -4200},
                      {"你好", {"ni", "hao"}, -2000},
                      {"拟好", {"ni", "hao"}, -8000},
                      {"你好吗", {"ni", "hao", "ma"}, -6000},
                      {"吧", {"ba"}, -3000},
                      {"啊", {"a"}, -3500},
                      {"你啊", {"ni", "a"}, -6000},
                      {"泥啊", {"ni", "a"}, -6100},
                      {"米啊", {"mi", "a"}, -6200}},
          .englishWords = {"oh", "ni"},
          .rankedWords = {"oh", "ni"},
          .emojiText = "你好\t👋 🙂\n"};
}

class T9QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeQueryEngine(folder_, nineKeyData());
    ASSERT_NE(engine_, nullptr);
    test::setModel(*engine_, &ConversionModels::bigram,
                   makeUnigrams(folder_, {{"你好", -3000},
                                          {"你", -3000},
                                          {"好", -3500},
                                          {"米", -4000},
                                          {"吧", -3500},
                                          {"啊", -3800}}));
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(T9QueryTest, InputWithoutKeysGivesTheEmptyResult) {
  for (const char* raw : {"", "'", "''"}) {
    SCOPED_TRACE(raw);
    const auto result = engine_->queryT9Base(raw);
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.preedit, "");
    EXPECT_FALSE(result.bestScore);
  }
}

TEST_F(T9QueryTest, WholeInputWordLeadsWithTheEmojiAtIndexTwo) {
  DecodeContext ctx;
  const auto result = engine_->nineKey().queryT9Base(ctx, "64426");
  ASSERT_GE(result.candidates.size(), 4u);
  EXPECT_EQ(result.candidates[0].text, "你好");
  EXPECT_EQ(result.candidates[0].syllables, (Words{"ni", "hao"}));
  EXPECT_EQ(result.candidates[2].text, "👋");
  EXPECT_EQ(result.candidates[2].kind, Candidate::Kind::emoji);
  EXPECT_EQ(result.candidates[2].consumed, 5);
  EXPECT_EQ(result.preedit, "ni'hao");
  EXPECT_FALSE(result.bestScore);
  EXPECT_EQ(ctx.layout().road(), KeyLayout::Road::nineKey);
  EXPECT_EQ(ctx.t9Units, (Words{"6", "4", "4", "2", "6"}));
  EXPECT_EQ(engine_->queryT9Base("64426").candidates, result.candidates);
}

TEST_F(T9QueryTest, TypoWordsAreMarkedAndHeldBackOnesEndTheList) {
  const auto result = engine_->queryT9Base("64426");
  ASSERT_FALSE(result.candidates.empty());
  int64_t corrections = 0;
  for (const auto& c : result.candidates) {
    if (!c.comment) continue;
    ++corrections;
    EXPECT_EQ(*c.comment, "纠错");
    EXPECT_EQ(c.consumed, 4);  // "6442" read as "642"
  }
  EXPECT_EQ(corrections, 3);
  EXPECT_TRUE(result.candidates.back().comment);
}

TEST_F(T9QueryTest, OneKeyShowsOneLetterAndNoEnglishOrSentence) {
  const auto result = engine_->queryT9Base("2");
  ASSERT_FALSE(result.candidates.empty());
  for (const auto& c : result.candidates) {
    EXPECT_NE(c.kind, Candidate::Kind::sentence);
    EXPECT_NE(c.kind, Candidate::Kind::english);
  }
  EXPECT_EQ(result.preedit.size(), 1u);
}

TEST_F(T9QueryTest, EnglishWordsOfTheKeypadCodeGoToIndexFour) {
  const auto result = engine_->queryT9Base("64");
  ASSERT_GE(result.candidates.size(), 5u);
  EXPECT_EQ(result.candidates[4].text, "oh");
  EXPECT_EQ(result.candidates[4].kind, Candidate::Kind::english);
  EXPECT_EQ(result.candidates[4].consumed, 2);
  EXPECT_EQ(result.preedit, "ni");
  // A forced boundary switches English off.
  for (const auto& c : engine_->queryT9Base("6'4").candidates) {
    EXPECT_NE(c.kind, Candidate::Kind::english) << c.text;
  }
}

TEST_F(T9QueryTest, FixedLettersKeepTheirReadingAndTurnOffEnglish) {
  const auto result = engine_->queryT9Base("ni'42");
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates[0].text, "你好");
  EXPECT_EQ(result.candidates[0].consumed, 4);
  EXPECT_TRUE(result.preedit.starts_with("ni'")) << result.preedit;
  for (const auto& c : result.candidates) EXPECT_NE(c.kind, Candidate::Kind::english);
}

TEST_F(T9QueryTest, KeysWithoutWordsComeBackRawUnlessBlocked) {
  const auto result = engine_->queryT9Base("1");
  EXPECT_EQ(summary(result), (Words{"1 raw 1"}));
  EXPECT_EQ(result.preedit, "1");
  test::blockWords(*engine_, {"1"});
  EXPECT_TRUE(engine_->queryT9Base("1").candidates.empty());
}

TEST_F(T9QueryTest, CancelledRequestGivesTheEmptyResult) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext ctx(token);
  const auto result = engine_->nineKey().queryT9Base(ctx, "64426");
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_TRUE(ctx.cancelled());
}

TEST_F(T9QueryTest, KeyByKeyDecodeEqualsAFreshDecodeOfEachPrefix) {
  const std::string typed = "644266442";
  for (size_t length = 1; length <= typed.size(); ++length) {
    const std::string prefix = typed.substr(0, length);
    SCOPED_TRACE(prefix);
    const auto incremental = engine_->queryT9Base(prefix);
    TempFolder freshFolder;
    auto fresh = makeQueryEngine(freshFolder, nineKeyData());
    ASSERT_NE(fresh, nullptr);
    test::setModel(*fresh, &ConversionModels::bigram, engine_->models()->bigram);
    const auto once = fresh->queryT9Base(prefix);
    EXPECT_EQ(summary(incremental), summary(once));
    EXPECT_EQ(incremental.preedit, once.preedit);
  }
}

TEST_F(T9QueryTest, QueryT9WithoutWeTypeTableEqualsTheBaseQuery) {
  const auto base = engine_->queryT9Base("64426");
  const auto full = engine_->queryT9("64426");
  EXPECT_EQ(summary(full), summary(base));
  EXPECT_EQ(full.preedit, base.preedit);
}

TEST_F(T9QueryTest, EachRoadKeepsItsDecodeAsTheLastOneInItsOwnMode) {
  test::changeSwitches(*engine_, [](auto& s) { s.recordPaths = true; });
  struct Case {
    const char* name;
    std::function<void()> query;
    bool t9;
  };
  const Case cases[] = {
      {"nine-key", [&] { (void)engine_->queryT9Base("64426"); }, true},
      {"full pinyin", [&] { (void)engine_->queryExact("nihao"); }, false},
      {"nine-key request",
       [&] {
         (void)engine_->query(QueryRequest{.input = "64426", .mode = QueryRequest::Mode::nineKey});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.query();
    const RecordedDecode& last = engine_->lastDecode();
    EXPECT_EQ(last.road == KeyLayout::Road::nineKey, c.t9);
    EXPECT_EQ(last.n, 5);
    ASSERT_FALSE(last.pathTexts.empty());
    EXPECT_EQ(last.pathTexts.front(), "你好");
    // Searched again in the recorded mode, the best path's own edges give its score back.
    EXPECT_EQ(engine_->forcedScore(last.bestSpans), last.bestScore);
  }
}

}  // namespace
}  // namespace torvik
