#include "IMECore/AI/StyleMemory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/Tests/UserFileHelpers.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::TempFolder;
using Strings = std::vector<std::string>;

using test::contents;

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class StyleMemoryTest : public ::testing::Test {
 protected:
  StyleMemoryTest() {
    ::setenv("TZ", "CST-8", 1), ::tzset();
    ReplyPrompt::resetState();
    L10n::setLanguage("zh-Hans");
  }
  ~StyleMemoryTest() override { ReplyPrompt::resetState(); }

  StyleMemory& memory() {
    if (!memory_) {
      StyleMemory::Environment environment;
      environment.supportFolder = folder_.path();
      environment.settings = settings_;
      environment.chat = [this](MacAI::ChatRequest request, AICompletion completion) {
        sent_.push_back(std::move(request));
        pending_.push_back(std::move(completion));
      };
      environment.messages = messages_;
      environment.choices = [this]() -> std::optional<std::vector<UserLexicon::Choice>> {
        ++choiceReads_;
        return choices_;
      };
      environment.clock = clock_;
      memory_ = std::make_unique<StyleMemory>(std::move(environment));
    }
    return *memory_;
  }

  // Records `count` messages "消息<i>" in the log, as sent from WeChat.
  void record(size_t count, bool notify = false) {
    for (size_t i = 0; i < count; ++i) {
      messages_->append("消息" + std::to_string(messages_->items().size()), "com.tencent.xinWeChat",
                        false);
      if (notify) memory().noteNewMessage();
    }
  }

  void answerLast(AIResult result) {
    ASSERT_FALSE(pending_.empty());
    auto completion = std::move(pending_.back());
    pending_.pop_back();
    completion(std::move(result));
  }

  std::filesystem::path styleFile() const { return folder_ / "my_style.md"; }

  TempFolder folder_;
  std::shared_ptr<platform::ManualClock> clock_ =
      std::make_shared<platform::ManualClock>(1714527020.0);  // 2024-05-01 09:30:20 at UTC+8
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  std::shared_ptr<MyMessages> messages_ = std::make_shared<MyMessages>(
      MyMessages::Environment{.supportFolder = folder_.path(), .clock = clock_});
  std::optional<std::vector<UserLexicon::Choice>> choices_ = std::vector<UserLexicon::Choice>{};
  int choiceReads_ = 0;
  std::vector<MacAI::ChatRequest> sent_;
  std::vector<AICompletion> pending_;
  std::unique_ptr<StyleMemory> memory_;
};

TEST_F(StyleMemoryTest, TenthMessageStartsTheFirstAnalysisAndASuccessWritesTheFile) {
  record(9, true);
  EXPECT_TRUE(sent_.empty());
  record(1, true);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].kind, "style");
  EXPECT_EQ(sent_[0].system, StyleMemory::kAnalysisPrompt);
  EXPECT_TRUE(sent_[0].user.starts_with("- 消息0\n- 消息1\n"));
  EXPECT_TRUE(memory().analyzing());

  clock_->advance(60);
  answerLast(std::string("\n说话简短，不爱用句号。\n"));
  EXPECT_FALSE(memory().analyzing());
  EXPECT_EQ(
      contents(styleFile()),
      "# 我的说话风格 · Zefra 根据 10 条你发过的消息 总结（2024-05-01 09:31）\n"
      "# "
      "「帮我回复」会按这里的风格写，并参考你发过的原话。可以直接修改：改过之后不会再被自动覆盖，\n"
      "# 输入法菜单里「重新分析我的说话风格」会重新生成。以 # 开头的行是说明，不会发给 AI。\n"
      "说话简短，不爱用句号。\n");
  EXPECT_EQ(test::permissions(styleFile()), 0600u);
  EXPECT_EQ(ReplyPrompt::state().speakerStyle, "说话简短，不爱用句号。");
  EXPECT_EQ(settings_->integer(StyleMemory::kNewMessagesKey), 0);
  EXPECT_EQ(settings_->doubleValue(StyleMemory::kGeneratedAtKey), clock_->now());
}

TEST_F(StyleMemoryTest, WithAStyleFileTheThirtiethMessageStartsAnAnalysis) {
  { std::ofstream(styleFile()) << "# 说明\n爱用～\n"; }
  test::setModificationTime(styleFile(), clock_->now() - 100);
  (void)settings_->setDouble(StyleMemory::kGeneratedAtKey, clock_->now() - 100);
  EXPECT_EQ(memory().style(), "爱用～");
  EXPECT_EQ(ReplyPrompt::state().speakerStyle, "爱用～");
  record(29, true);
  EXPECT_TRUE(sent_.empty());
  record(1, true);
  EXPECT_EQ(sent_.size(), 1u);
  // Each further message while it runs is refused at once, without a second request.
  record(1, true);
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(settings_->integer(StyleMemory::kNewMessagesKey), 31);
}

TEST_F(StyleMemoryTest, AnEditedFileStopsAutomaticAnalysesButNotAManualOne) {
  { std::ofstream(styleFile()) << "我自己写的风格\n"; }
  (void)settings_->setDouble(StyleMemory::kGeneratedAtKey, clock_->now() - 100);
  test::setModificationTime(styleFile(), clock_->now() - 97);  // more than 2 s after the generation
  record(40, true);
  EXPECT_TRUE(sent_.empty());

  Strings told;
  memory().analyze([&told](std::string message) { told.push_back(std::move(message)); });
  ASSERT_EQ(sent_.size(), 1u);
  memory().analyze([&told](std::string message) { told.push_back(std::move(message)); });
  EXPECT_EQ(sent_.size(), 1u);
  answerLast(std::string("新的风格"));
  EXPECT_EQ(told, (Strings{"正在分析，稍等一下", "已更新你的说话风格"}));
  EXPECT_TRUE(contents(styleFile()).ends_with("\n新的风格\n"));
  EXPECT_EQ(ReplyPrompt::state().speakerStyle, "新的风格");
}

TEST_F(StyleMemoryTest, AnAutomaticAnalysisLeavesAnEditMadeWhileItRan) {
  { std::ofstream(styleFile()) << "# 说明\n爱用～\n"; }
  test::setModificationTime(styleFile(), clock_->now() - 100);
  (void)settings_->setDouble(StyleMemory::kGeneratedAtKey, clock_->now() - 100);
  record(30, true);
  ASSERT_EQ(sent_.size(), 1u);
  // The user writes the file while the model answers.
  clock_->advance(20);
  { std::ofstream(styleFile()) << "我自己写的风格\n"; }
  test::setModificationTime(styleFile(), clock_->now());
  answerLast(std::string("新的风格"));
  EXPECT_FALSE(memory().analyzing());
  EXPECT_EQ(contents(styleFile()), "我自己写的风格\n");
  // A manual analysis still writes.
  memory().analyze([](std::string) {});
  answerLast(std::string("新的风格"));
  EXPECT_TRUE(contents(styleFile()).ends_with("\n新的风格\n"));
}

TEST_F(StyleMemoryTest, TooLittleMaterialIsToldAndSendsNothing) {
  choices_.reset();  // no engine
  record(5);
  Strings told;
  memory().analyze([&told](std::string message) { told.push_back(std::move(message)); });
  EXPECT_EQ(told, Strings{"素材还不够：在聊天软件里多发几条消息后再试"});
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(memory().analyzing());
}

TEST_F(StyleMemoryTest, MaterialMixesInCommittedTextsWhileMessagesAreFew) {
  record(12);
  choices_ = std::vector<UserLexicon::Choice>{};
  for (int i = 0; i < 500; ++i) {
    choices_->push_back({"上屏的内容" + std::to_string(1000 + i), 1, 1000.0 + i});
  }
  choices_->push_back({"好的", 1, 5000});              // 2 characters
  choices_->push_back({repeated("长", 41), 1, 5000});  // 41 characters
  choices_->push_back({"hello world", 1, 5000});       // no ideograph
  choices_->push_back({"消息3号的", 1, 5000});
  choices_->push_back({"消息3号的", 1, 4999});  // a repeat
  choices_->push_back({"消息11", 1, 5000});     // a sent message
  const StyleMemory::Material material = memory().material();
  EXPECT_EQ(material.messages, 12u);
  EXPECT_EQ(material.extra, 300u);
  ASSERT_EQ(material.lines.size(), 312u);
  EXPECT_EQ(material.lines[11], "消息11");
  EXPECT_EQ(material.lines[12], "消息3号的");
  EXPECT_EQ(material.lines[13], "上屏的内容1499");
  EXPECT_EQ(std::count(material.lines.begin(), material.lines.end(), "消息11"), 1);

  memory().analyze(nullptr);
  ASSERT_EQ(sent_.size(), 1u);
  answerLast(std::string("风格"));
  EXPECT_TRUE(contents(styleFile())
                  .starts_with("# 我的说话风格 · Zefra 根据 12 条你发过的消息 + 300 "
                               "条输入法里上屏过的内容（初版） 总结（"));
}

TEST_F(StyleMemoryTest, SeventyMessagesLeaveTheLexiconAlone) {
  record(70);
  const StyleMemory::Material material = memory().material();
  EXPECT_EQ(choiceReads_, 0);
  EXPECT_EQ(material.messages, 70u);
  EXPECT_EQ(material.extra, 0u);
  memory().analyze(nullptr);
  answerLast(std::string("风格"));
  EXPECT_TRUE(
      contents(styleFile()).starts_with("# 我的说话风格 · Zefra 根据 70 条你发过的消息 总结（"));
}

TEST_F(StyleMemoryTest, UserTextHasOneLinePerMessageAndItsLast12000Characters) {
  messages_->append("第一行\n第二行", "com.tencent.xinWeChat", false);
  record(9);
  memory().analyze(nullptr);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(sent_[0].user.starts_with("- 第一行 第二行\n- 消息1\n"));

  for (int i = 0; i < 20; ++i) messages_->append(repeated("长", 900), "com.tencent.qq", false);
  answerLast(std::unexpected(AIError::empty()));
  memory().analyze(nullptr);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(text::characterCount(sent_[1].user), 12000u);
  EXPECT_TRUE(sent_[1].user.ends_with("\n- " + repeated("长", 900)));
}

TEST_F(StyleMemoryTest, SamplesAreTheNewestDistinctShortMessagesOldestFirst) {
  // 10 older messages, then 30: 10 repeats of earlier ones, 2 of one character, the rest
  // distinct.
  Strings texts;
  for (int i = 0; i < 10; ++i) texts.push_back("早先" + std::to_string(i));
  for (int i = 0; i < 18; ++i) texts.push_back("说法" + std::to_string(i));
  texts.push_back("嗯");
  texts.push_back("哦");
  for (int i = 0; i < 10; ++i) texts.push_back("说法" + std::to_string(i));
  for (const auto& t : texts) messages_->append(t, "com.tencent.xinWeChat", false);
  messages_->append("帮我回复的", "com.tencent.xinWeChat", true);
  messages_->append(repeated("长", 61), "com.tencent.xinWeChat", false);

  memory().applyToPrompt();
  Strings expected;
  for (int i = 3; i < 10; ++i) expected.push_back("早先" + std::to_string(i));
  for (int i = 10; i < 18; ++i) expected.push_back("说法" + std::to_string(i));
  for (int i = 0; i < 10; ++i) expected.push_back("说法" + std::to_string(i));
  EXPECT_EQ(ReplyPrompt::state().speakerSamples, expected);
}

TEST_F(StyleMemoryTest, ClearForgetsTheStyleButNotTheGenerationTime) {
  { std::ofstream(styleFile()) << "风格\n"; }
  memory().reloadIfChanged();
  ReplyPrompt::state().speakerSamples = {"样本"};
  (void)settings_->setInteger(StyleMemory::kNewMessagesKey, 7);
  (void)settings_->setDouble(StyleMemory::kGeneratedAtKey, 1234);
  memory().clear();
  EXPECT_FALSE(std::filesystem::exists(styleFile()));
  EXPECT_EQ(ReplyPrompt::state().speakerStyle, std::nullopt);
  EXPECT_TRUE(ReplyPrompt::state().speakerSamples.empty());
  EXPECT_EQ(settings_->integer(StyleMemory::kNewMessagesKey), 0);
  EXPECT_EQ(settings_->doubleValue(StyleMemory::kGeneratedAtKey), 1234);
  EXPECT_EQ(memory().style(), std::nullopt);
}

TEST_F(StyleMemoryTest, AFailedAnalysisKeepsTheCounterSoTheNextMessageTriesAgain) {
  record(10, true);
  ASSERT_EQ(sent_.size(), 1u);
  answerLast(std::unexpected(AIError::http(500)));
  EXPECT_FALSE(memory().analyzing());
  EXPECT_EQ(settings_->integer(StyleMemory::kNewMessagesKey), 10);
  EXPECT_FALSE(std::filesystem::exists(styleFile()));
  record(1, true);
  EXPECT_EQ(sent_.size(), 2u);

  Strings told;
  const auto tell = [&told](std::string message) { told.push_back(std::move(message)); };
  memory().analyze(tell);
  answerLast(std::unexpected(AIError::http(500)));
  memory().analyze(tell);
  answerLast(std::unexpected(AIError::http(500)));
  EXPECT_EQ(told, (Strings{"正在分析，稍等一下", "分析失败：请求失败(500)"}));
}

}  // namespace
}  // namespace torvik
