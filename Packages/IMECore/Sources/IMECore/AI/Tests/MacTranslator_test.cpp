#include "IMECore/AI/MacTranslator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/L10n/L10n.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::TempFolder;
using Strings = std::vector<std::string>;

// A request the translator sent, with the means to answer it.
struct Sent {
  MacAI::ChatRequest request;
  AICompletion completion;
};

// What one caller of translate() saw, in order: "partial <text>", "done <text>" or "failed".
struct Caller {
  Strings events;

  MacTranslator::Partial partial() {
    return [this](const std::string& text) { events.push_back("partial " + text); };
  }
  MacTranslator::Completion completion() {
    return [this](std::optional<std::string> text) {
      events.push_back(text ? "done " + *text : "failed");
    };
  }
};

class MacTranslatorTest : public ::testing::Test {
 protected:
  MacTranslatorTest() {
    TranslatePrompt::resetForTesting();
    L10n::setLanguage("zh-Hans");
    (void)settings_->setString("nativeLanguage", "zh");
    (void)settings_->setString("learningLanguage", "en");
  }
  ~MacTranslatorTest() override {
    TranslatePrompt::resetForTesting();
    PhraseGloss::setTable(nullptr);
  }

  MacTranslator& translator() {
    if (!translator_) {
      MacTranslator::Environment environment;
      environment.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
        sent_.push_back({std::move(request), std::move(completion)});
      };
      environment.settings = settings_;
      environment.supportFolder = folder_.path();
      environment.promptFile = promptFile_;
      translator_ = std::make_unique<MacTranslator>(std::move(environment));
    }
    return *translator_;
  }

  void translate(std::string_view text, std::optional<LangCode> target, Caller& caller,
                 bool wantsPartial = true,
                 std::shared_ptr<const SentenceTranslationTrace> trace = nullptr) {
    translator().translate(text, target, wantsPartial ? caller.partial() : nullptr,
                           std::move(trace), caller.completion());
  }

  // Answers the `index`th request sent.
  void answer(size_t index, AIResult result) {
    ASSERT_LT(index, sent_.size());
    auto completion = std::move(sent_[index].completion);
    completion(std::move(result));
  }

  TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<TranslatePromptFile> promptFile_ =
      std::make_shared<TranslatePromptFile>(folder_.path(), clock_);
  std::vector<Sent> sent_;
  std::unique_ptr<MacTranslator> translator_;
};

TEST_F(MacTranslatorTest, KeyIsTheTargetCodeAndTheTextAsGiven) {
  EXPECT_EQ(MacTranslator::key("你好", LangCode::en), std::string("en\x01你好"));
  EXPECT_EQ(MacTranslator::key("你好 ", LangCode::zhHant), std::string("zh-Hant\x01你好 "));
}

TEST_F(MacTranslatorTest, RequestCarriesTheTranslationPromptAndTheTextUnchanged) {
  Caller caller;
  auto trace = std::make_shared<const SentenceTranslationTrace>();
  translate(" 今天天气不错 ", LangCode::ja, caller, true, trace);
  ASSERT_EQ(sent_.size(), 1u);
  const auto& request = sent_[0].request;
  EXPECT_EQ(request.system, TranslatePrompt::system(LangCode::ja, {LangCode::zh, LangCode::en}));
  EXPECT_EQ(request.user, " 今天天气不错 ");
  EXPECT_EQ(request.kind, "translate");
  EXPECT_EQ(request.trace, trace);
  EXPECT_FALSE(request.imageJPEG.has_value());
}

TEST_F(MacTranslatorTest, SameRequestsMergeAndPartialsFanOut) {
  Caller first, second, third;
  translate("早上好", LangCode::en, first);
  ASSERT_EQ(sent_.size(), 1u);
  sent_[0].request.onPartial("Good");
  // A caller joining a request under way gets the latest partial text at once.
  translate("早上好", LangCode::en, second);
  EXPECT_EQ(second.events, Strings{"partial Good"});
  translate("早上好", LangCode::en, third, false);
  EXPECT_EQ(sent_.size(), 1u);
  sent_[0].request.onPartial("Good morning");
  answer(0, std::string("Good morning!"));
  // A partial text that arrives after the answer is dropped.
  sent_[0].request.onPartial("late");

  EXPECT_EQ(first.events, (Strings{"partial Good", "partial Good morning", "done Good morning!"}));
  EXPECT_EQ(second.events, (Strings{"partial Good", "partial Good morning", "done Good morning!"}));
  EXPECT_EQ(third.events, Strings{"done Good morning!"});

  // Now cached: answered before translate returns, and by cached().
  Caller fourth;
  translate("早上好", LangCode::en, fourth);
  EXPECT_EQ(fourth.events, Strings{"done Good morning!"});
  EXPECT_EQ(translator().cached("早上好", LangCode::en), "Good morning!");
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(MacTranslatorTest, FailureReachesEveryMergedCallerAndLeavesNothingBehind) {
  Caller first, second, third;
  translate("晚安", LangCode::en, first);
  translate("晚安", LangCode::en, second);
  answer(0, std::unexpected(AIError::http(502)));
  EXPECT_EQ(first.events, Strings{"failed"});
  EXPECT_EQ(second.events, Strings{"failed"});
  EXPECT_EQ(translator().cacheSize(), 0u);
  translate("晚安", LangCode::en, third);
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(MacTranslatorTest, DifferentTargetsOrTextsAreDifferentRequests) {
  Caller a, b, c;
  translate("谢谢", LangCode::en, a);
  translate("谢谢", LangCode::ja, b);
  translate("谢谢 ", LangCode::en, c);
  ASSERT_EQ(sent_.size(), 3u);
  answer(1, std::string("ありがとう"));
  EXPECT_EQ(b.events, Strings{"done ありがとう"});
  EXPECT_TRUE(a.events.empty());
  EXPECT_EQ(translator().cached("谢谢", LangCode::en), std::nullopt);
}

TEST_F(MacTranslatorTest, CacheEmptiesWholeBeyond500Entries) {
  for (int i = 0; i < 500; ++i) {
    Caller caller;
    translate("句子" + std::to_string(i), LangCode::en, caller, false);
    answer(sent_.size() - 1, "sentence " + std::to_string(i));
  }
  EXPECT_EQ(translator().cacheSize(), 500u);
  EXPECT_EQ(translator().cached("句子0", LangCode::en), "sentence 0");
  Caller last;
  translate("句子500", LangCode::en, last, false);
  answer(sent_.size() - 1, std::string("sentence 500"));
  EXPECT_EQ(last.events, Strings{"done sentence 500"});
  EXPECT_EQ(translator().cacheSize(), 0u);
  Caller again;
  translate("句子0", LangCode::en, again, false);
  EXPECT_EQ(sent_.size(), 502u);
}

TEST_F(MacTranslatorTest, PromptRevisionOrPairChangeEmptiesTheCacheAtTheNextCall) {
  Caller caller;
  translate("你好", LangCode::ja, caller, false);
  answer(0, std::string("こんにちは"));
  ASSERT_EQ(translator().cached("你好", LangCode::ja), "こんにちは");

  // An edited instructions file counts once the file is looked at again, a second later.
  { std::ofstream(folder_ / "translate_prompt.txt") << "只译成日语口语。"; }
  EXPECT_EQ(translator().cached("你好", LangCode::ja), "こんにちは");
  clock_->advance(1.5);
  EXPECT_EQ(translator().cached("你好", LangCode::ja), std::nullopt);
  translate("你好", LangCode::ja, caller, false);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_TRUE(sent_[1].request.system.starts_with("只译成日语口语。\n# 本次翻译\n"));

  // A request under way when the pair changes still stores its answer, in the emptied cache.
  (void)settings_->setString("learningLanguage", "ja");
  EXPECT_EQ(translator().cached("你好", LangCode::ja), std::nullopt);
  answer(1, std::string("やあ"));
  EXPECT_EQ(translator().cached("你好", LangCode::ja), "やあ");
  (void)settings_->setString("nativeLanguage", "en");
  EXPECT_EQ(translator().cached("你好", LangCode::ja), std::nullopt);
}

TEST_F(MacTranslatorTest, PhraseGlossesAnswerEnglishUnlessTheUserHasOwnInstructions) {
  PhraseGloss::setTable(GlossTable::fromBytes("你好\t\thello\n"));
  Caller caller;
  translate("你好！", std::nullopt, caller);
  EXPECT_EQ(caller.events, Strings{"done hello"});
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(translator().cacheSize(), 0u);
  EXPECT_EQ(translator().cached("你好！"), "hello");
  EXPECT_EQ(translator().cached("你好！", LangCode::ja), std::nullopt);

  TranslatePrompt::setCustom("我的提示词");
  Caller custom;
  translate("你好！", std::nullopt, custom);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(translator().cached("你好！"), std::nullopt);
}

TEST_F(MacTranslatorTest, StagesAreMarkedOnTheTrace) {
  platform::LogCapture capture;
  size_t seen = 0;
  const auto stagesOf = [&capture, &seen] {
    Strings out;
    const auto messages = capture.messages();
    for (; seen < messages.size(); ++seen) {
      const std::string& message = messages[seen];
      const auto at = message.find("阶段=");
      if (at == std::string::npos) continue;
      out.push_back(message.substr(at + 7, message.find(' ', at) - at - 7));
    }
    return out;
  };
  Caller caller;
  translate("再见", LangCode::en, caller, false, std::make_shared<SentenceTranslationTrace>());
  EXPECT_EQ(stagesOf(), (Strings{"翻译器入口", "翻译器缓存未命中", "提示词准备完成"}));
  translate("再见", LangCode::en, caller, false, std::make_shared<SentenceTranslationTrace>());
  EXPECT_EQ(stagesOf(), (Strings{"翻译器入口", "翻译器缓存未命中", "合并到在途请求"}));
  answer(0, std::string("Bye"));
  translate("再见", LangCode::en, caller, false, std::make_shared<SentenceTranslationTrace>());
  EXPECT_EQ(stagesOf(), (Strings{"翻译器入口", "翻译器缓存命中"}));
}

TEST_F(MacTranslatorTest, TargetFollowsThePairTheOverrideAndTheDetectedLanguage) {
  struct Case {
    const char* native;
    const char* learning;
    const char* override;
    const char* text;
    LangCode expected;
  };
  const Case cases[] = {
      {"zh", "en", "", "今天天气很好", LangCode::en},
      {"zh", "en", "", "The weather is nice today", LangCode::zh},
      {"zh", "en", "", "今日はいい天気ですね", LangCode::zh},
      {"zh", "en", "ja", "今天天气很好", LangCode::ja},
      {"zh", "en", "en", "今天天气很好", LangCode::en},
      {"zh", "en", "", "12345", LangCode::en},
      {"en", "zh", "", "The weather is nice today", LangCode::zh},
      {"en", "zh", "", "今天天气很好", LangCode::en},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    (void)settings_->setString("nativeLanguage", c.native);
    (void)settings_->setString("learningLanguage", c.learning);
    (void)settings_->setString("translateTarget", c.override);
    EXPECT_EQ(translator().target(c.text), c.expected);
  }
}

TEST(TraditionalText, FollowsTheSetting) {
  TempFolder folder;
  platform::SettingsStore settings(folder.path(), "suite");
  EXPECT_EQ(toTraditionalIfNeeded("简体字", settings), "简体字");
  (void)settings.setBool("traditional", true);
  EXPECT_EQ(toTraditionalIfNeeded("简体字 abc 😀", settings), "簡體字 abc 😀");
  EXPECT_EQ(toTraditionalIfNeeded("", settings), "");
  EXPECT_EQ(toTraditionalIfNeeded("\xff坏", settings), "\xff坏");
}

}  // namespace
}  // namespace torvik
