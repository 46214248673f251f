#include "MacIME/QuickTranslate/QuickTranslatorService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Strings = std::vector<std::string>;

struct Sent {
  MacAI::ChatRequest request;
  AICompletion completion;
};

class QuickTranslatorServiceTest : public ::testing::Test {
 protected:
  QuickTranslatorServiceTest() {
    TranslatePrompt::resetForTesting();
    L10n::setLanguage("zh-Hans");
    setPair("zh", "en");
  }
  ~QuickTranslatorServiceTest() override { TranslatePrompt::resetForTesting(); }

  void setPair(std::string_view native, std::string_view learning) {
    (void)settings_->setString("nativeLanguage", native);
    (void)settings_->setString("learningLanguage", learning);
  }

  QuickTranslatorService& service() {
    if (!service_) {
      QuickTranslatorService::Environment environment;
      environment.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
        sent_.push_back({std::move(request), std::move(completion)});
      };
      environment.settings = settings_;
      environment.supportFolder = folder_.path();
      environment.promptFile = promptFile_;
      service_ = std::make_unique<QuickTranslatorService>(std::move(environment));
    }
    return *service_;
  }

  // Translates and records "partial <t>", "done <t>" or "failed <message>" into `events`.
  void translate(std::string_view text, Strings& events) {
    service().translate(
        text, [&events](const std::string& sofar) { events.push_back("partial " + sofar); },
        [&events](AIResult result) {
          events.push_back(result ? "done " + *result : "failed " + result.error().message());
        });
  }

  void answer(size_t index, AIResult result) {
    ASSERT_LT(index, sent_.size());
    auto completion = std::move(sent_[index].completion);
    completion(std::move(result));
  }

  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<TranslatePromptFile> promptFile_ =
      std::make_shared<TranslatePromptFile>(folder_.path(), clock_);
  std::vector<Sent> sent_;
  std::unique_ptr<QuickTranslatorService> service_;
};

TEST_F(QuickTranslatorServiceTest, TargetFollowsThePairAndTheExplicitTarget) {
  struct Case {
    const char* translateTarget;  // null: not stored
    const char* text;
    LangCode expected;
  };
  const Case cases[] = {
      {nullptr, "今天天气不错", LangCode::en},
      {nullptr, "The weather is nice today", LangCode::zh},
      {nullptr, "12345 !!", LangCode::en},
      {"ja", "今天天气不错", LangCode::ja},
      {"ja", "The weather is nice today", LangCode::zh},
      {"en", "今天天气不错", LangCode::en},
      {"zh", "今天天气不错", LangCode::en},
      {"xx-nonsense", "今天天气不错", LangCode::en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.translateTarget ? c.translateTarget : "-") + " " + c.text);
    if (c.translateTarget) {
      (void)settings_->setString("translateTarget", c.translateTarget);
    } else {
      (void)settings_->remove("translateTarget");
    }
    EXPECT_EQ(service().target(c.text), c.expected);
  }
}

TEST_F(QuickTranslatorServiceTest, ChineseShareIsOverThreeTenthsOfTheLetters) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"abc中", false},        {"ab中文", true}, {"中", true},
      {"123, 456. !?", false}, {"", false},      {"abcdefg中文字", false},
      {"abcdef中文字", true},  {"é中", true},    {"😀😀中", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QuickTranslatorService::isMostlyChinese(c.text), c.expected);
  }
}

TEST_F(QuickTranslatorServiceTest, LearningSideNamesTheTextInTheLearnedLanguage) {
  struct Case {
    const char* source;
    const char* translated;
    std::optional<std::string> text;
    std::optional<LangCode> lang;
  };
  const Case cases[] = {
      {"今天天气不错", "Nice weather today", "Nice weather today", LangCode::en},
      {"Nice weather today", "今天天气不错", "Nice weather today", LangCode::en},
      {"今日はいい天気ですね", "今天天气不错", std::nullopt, std::nullopt},
      {"今天天气不错", "", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto side = service().learningSide(c.source, c.translated);
    ASSERT_EQ(side.has_value(), c.text.has_value());
    if (!side) continue;
    EXPECT_EQ(side->text, *c.text);
    EXPECT_EQ(side->lang, *c.lang);
  }
}

TEST_F(QuickTranslatorServiceTest, RequestIsOneQuickTranslationOfTheCutText) {
  std::string longText;
  for (int i = 0; i < 4100; ++i) longText += "字";
  Strings events;
  translate(longText, events);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].request.kind, "qtranslate");
  EXPECT_EQ(sent_[0].request.system,
            TranslatePrompt::system(LangCode::en, {LangCode::zh, LangCode::en}));
  EXPECT_EQ(text::characterCount(sent_[0].request.user), 4000u);
  ASSERT_TRUE(sent_[0].request.onPartial);
  sent_[0].request.onPartial("Wo");
  sent_[0].request.onPartial("Word");
  answer(0, std::string("Words"));
  EXPECT_EQ(events, (Strings{"partial Wo", "partial Word", "done Words"}));

  // A text that agrees in its first 4000 characters is the same entry: answered inside the call,
  // without a partial and without a request.
  Strings again;
  translate(longText + "更多", again);
  EXPECT_EQ(again, Strings{"done Words"});
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(QuickTranslatorServiceTest, FailuresAreNotCachedAndReachTheCaller) {
  Strings events;
  translate("你好", events);
  answer(0, std::unexpected(AIError::empty()));
  EXPECT_EQ(events, Strings{"failed " + AIError::empty().message()});
  translate("你好", events);
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(QuickTranslatorServiceTest, NewPromptOrPairEmptiesTheCache) {
  Strings events;
  translate("你好", events);
  answer(0, std::string("Hello"));
  translate("你好", events);
  EXPECT_EQ(sent_.size(), 1u);

  TranslatePrompt::setCustom("只译成大写");
  translate("你好", events);
  EXPECT_EQ(sent_.size(), 2u);
  answer(1, std::string("HELLO"));
  translate("你好", events);
  EXPECT_EQ(sent_.size(), 2u);

  setPair("zh", "ja");
  (void)settings_->setString("translateTarget", "en");
  translate("你好", events);
  EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(QuickTranslatorServiceTest, ThreeHundredAndFirstEntryEmptiesTheCacheButIsDelivered) {
  for (int i = 0; i < 300; ++i) {
    Strings events;
    translate("句子" + std::to_string(i), events);
    answer(sent_.size() - 1, "sentence " + std::to_string(i));
  }
  EXPECT_EQ(service().cacheSize(), 300u);
  Strings last;
  translate("最后一句", last);
  answer(sent_.size() - 1, std::string("last"));
  EXPECT_EQ(last, Strings{"done last"});
  EXPECT_EQ(service().cacheSize(), 0u);
}

TEST_F(QuickTranslatorServiceTest, AnswerAfterTheServiceIsGoneStillReachesItsCaller) {
  Strings events;
  translate("你好", events);
  service_.reset();
  answer(0, std::string("Hello"));
  EXPECT_EQ(events, Strings{"done Hello"});
}

}  // namespace
}  // namespace torvik
