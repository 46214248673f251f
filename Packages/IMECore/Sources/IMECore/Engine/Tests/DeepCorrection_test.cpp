#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/QueryFixture.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeEngine;
using test::plain;
using test::TempFolder;
using Texts = std::vector<std::string>;

class DeepCorrection : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"我", {"wo"}, -20000},
                                   {"的", {"de"}, -2000},
                                   {"饿", {"e"}, -3000},
                                   {"你好", {"ni", "hao"}, -3000},
                                   {"中国", {"zhong", "guo"}, -3000},
                                   {"还", {"hai"}, -2000},
                                   {"该", {"gai"}, -20000}});
    ASSERT_NE(engine_, nullptr);
    engine_->setCorrectionQueryObserver([this](std::string_view text, const DecodeContext& sub) {
      asked_.emplace_back(text);
      EXPECT_TRUE(sub.rerankSuspended) << text;
      if (onAsk_) onAsk_(text);
    });
  }

  std::optional<Candidate> prepare(std::string_view input) {
    asked_.clear();
    return engine_->prepareCorrection(input);
  }
  std::optional<Candidate> prepare(DecodeContext& ctx, std::string_view input) {
    asked_.clear();
    return engine_->prepareCorrection(ctx, input);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  Texts asked_;
  std::function<void(std::string_view)> onAsk_;
};

TEST_F(DeepCorrection, PreparesOncePerInput) {
  const auto first = prepare("wde");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->text, "饿的");
  EXPECT_EQ(first->consumed, 3);
  EXPECT_EQ(first->comment, "纠错");
  EXPECT_FALSE(asked_.empty());
  ASSERT_TRUE(engine_->preparedCorrection().has_value());
  EXPECT_EQ(*engine_->preparedCorrection(), (PinyinEngine::DeepCorrection{"wde", first}));

  EXPECT_EQ(prepare("wde"), first);
  EXPECT_TRUE(asked_.empty());

  (void)prepare("nihhao");
  EXPECT_FALSE(asked_.empty());
  ASSERT_TRUE(engine_->preparedCorrection().has_value());
  EXPECT_EQ(engine_->preparedCorrection()->raw, "nihhao");
}

TEST_F(DeepCorrection, IneligibleInputKeepsTheStoredCorrection) {
  const PinyinEngine::DeepCorrection stored{"wde", plain("饿的", 3)};
  struct Case {
    std::string_view input;
    bool typoCorrection;
  };
  const Case cases[] = {
      {"nihaonihaonihao", true},  // 15 letters
      {"ni'hhao", true},         {"Nihhao", true}, {"nihha0", true},
      {"nihháo", true},          {"ab", true},     {"nihhao", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    engine_->tuning().typoCorrection = c.typoCorrection;
    engine_->setPreparedCorrection(stored);
    EXPECT_EQ(prepare(c.input), std::nullopt);
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(engine_->preparedCorrection(), stored);
  }
}

TEST_F(DeepCorrection, EditReachingTheTypedBestTextIsStoredAsNothing) {
  // The typed letters' own query already repairs the doubled h into 你好.
  const auto exact = engine_->queryExact("nihhao");
  const auto base = PinyinEngine::bestFullCandidate(exact, 6);
  ASSERT_TRUE(base.has_value());
  ASSERT_EQ(base->text, "你好");

  EXPECT_EQ(prepare("nihhao"), std::nullopt);
  EXPECT_EQ(engine_->preparedCorrection(), (PinyinEngine::DeepCorrection{"nihhao", std::nullopt}));
}

TEST_F(DeepCorrection, OneSyllableInputNeedsTheExtraMargin) {
  // gai → hai (g and h are neighbouring keys) is the only edit that finds a word.
  const auto typed = engine_->queryExact("gai").bestScore;
  const auto edited = engine_->queryExact("hai").bestScore;
  ASSERT_TRUE(typed && edited);
  const int64_t gain = *edited - engine_->tuning().fixPriorSame - *typed;
  ASSERT_GT(gain, 0);

  struct Case {
    int64_t extra;
    std::optional<std::string> text;
  };
  const Case cases[] = {{gain - 1, "还"}, {gain, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    engine_->tuning().fixSingleSyllableExtra = c.extra;
    engine_->setPreparedCorrection(std::nullopt);
    const auto corrected = prepare("gai");
    EXPECT_EQ(corrected ? std::optional(corrected->text) : std::nullopt, c.text);
  }
}

TEST_F(DeepCorrection, CancellationStopsTheSearchAndStoresNothing) {
  const PinyinEngine::DeepCorrection stored{"zzz", std::nullopt};
  struct Case {
    const char* name;
    bool cancelBefore;
  };
  for (const Case c : {Case{"before", true}, Case{"during removals", false}}) {
    SCOPED_TRACE(c.name);
    auto token = std::make_shared<EngineCancellationToken>();
    DecodeContext ctx(token);
    engine_->setPreparedCorrection(stored);
    if (c.cancelBefore) token->cancel();
    // Only the removal pass shortens the letters.
    onAsk_ = [&](std::string_view text) {
      if (text.size() == 5) token->cancel();
    };
    EXPECT_EQ(prepare(ctx, "nihhao"), std::nullopt);
    EXPECT_TRUE(ctx.cancelled());
    EXPECT_EQ(engine_->preparedCorrection(), stored);
    if (c.cancelBefore) {
      EXPECT_TRUE(asked_.empty());
    } else {
      ASSERT_FALSE(asked_.empty());
      EXPECT_EQ(asked_.back().size(), 5U);  // nothing asked after the cancel
    }
  }
  onAsk_ = nullptr;
  EXPECT_EQ(prepare("nihhao"), std::nullopt);
  ASSERT_TRUE(engine_->preparedCorrection().has_value());
  EXPECT_EQ(engine_->preparedCorrection()->raw, "nihhao");
}

TEST_F(DeepCorrection, PersonalBonusCountsOnlyWhatTheUserLearned) {
  addUserWord(*engine_, "你好", "ni hao", 3);
  addUserWord(*engine_, "中国", "zhong guo", 1);
  addUserWord(*engine_, "还", "hai", 2);
  const int64_t twoCharacters = 1000 + 3000 * 3;            // count 3
  const int64_t oneCharacter = (1000 + 3000 * 2) * 3 / 10;  // count 2, a single character
  struct Case {
    Candidate candidate;
    bool t9;
    int64_t bonus;
  };
  using Kind = Candidate::Kind;
  const Case cases[] = {
      {Candidate("你好", 2, {}, Kind::word, 0), false, 0},
      {Candidate("你好", 2, {"ni"}, Kind::word, 0), false, 0},
      {Candidate("你好", 2, {"ni", "hao"}, Kind::word, 0), false, twoCharacters},
      {Candidate("中国", 2, {"zhong", "guo"}, Kind::word, 0), false, 0},  // used once
      {Candidate("该", 1, {"gai"}, Kind::word, 0), false, 0},
      {Candidate("还", 1, {"hai"}, Kind::word, 0), false, oneCharacter},
      // Not learned whole: the sum of its learned pieces.
      {Candidate("你好中国", 4, {"ni", "hao", "zhong", "guo"}, Kind::sentence, 0), false,
       twoCharacters},
      {Candidate("你好还", 3, {"ni", "hao", "hai"}, Kind::sentence, 0), false,
       twoCharacters + oneCharacter},
      {Candidate("你好还", 3, {"ni", "hao", "hai"}, Kind::sentence, 0), true,
       twoCharacters / 10 + (1000 + 3000 * 2) / 10 * 3 / 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate.text + " " + std::to_string(c.candidate.syllables.size()) +
                 (c.t9 ? " t9" : ""));
    DecodeContext ctx;
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    EXPECT_EQ(engine_->personalBonus(ctx, c.candidate), c.bonus);
  }
}

}  // namespace
}  // namespace torvik
