#include "MacApp/AskAI/AskModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

using Kind = AskActionState::Kind;

// A model over a recording asker: each question waits until the test answers it.
class AskModelTest : public ::testing::Test {
 protected:
  struct Call {
    std::vector<AskMessage> messages;
    std::string source;
    AskClient::Partial partial;
    AskClient::Completion completion;
  };

  AskModelTest() { L10n::setLanguage("zh-Hans"); }

  AskModel::Environment environment() {
    return {.ask =
                [this](std::string, std::vector<AskMessage> messages, std::string source,
                       AskClient::Partial partial, AskClient::Completion completion) {
                  calls_.push_back(
                      {std::move(messages), std::move(source), partial, std::move(completion)});
                },
            .systemPrompt = [] { return std::string("SYSTEM"); },
            .count = [this](std::string_view name) { counts_.emplace_back(name); },
            .runAction = nullptr,
            .stay = [this] { ++stays_; },
            .clock = clock_};
  }

  void answer(size_t call, std::string text) {
    std::exchange(calls_.at(call).completion, nullptr)(AskClient::Answer{.text = std::move(text)});
  }
  void fail(size_t call) {
    std::exchange(calls_.at(call).completion, nullptr)(std::unexpected(
        platform::HttpError{platform::HttpError::Code::timedOut, ""}));
  }

  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::vector<Call> calls_;
  std::vector<std::string> counts_;
  int stays_ = 0;
};

TEST_F(AskModelTest, RunsOneQuestionAtATimeEachWithItsOwnSource) {
  AskModel model(environment());
  model.ask(" \n\t ");
  EXPECT_TRUE(model.turns().empty());
  EXPECT_TRUE(counts_.empty());

  model.setNextSource("sel");
  model.ask("  第一  ");
  model.setNextSource("shot");
  model.ask("第二");
  model.ask("第三");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].source, "sel");
  EXPECT_EQ(model.turns().size(), 1u);
  EXPECT_TRUE(model.busy());
  EXPECT_EQ(model.queued(), (std::deque<AskModel::Queued>{{"第二", "shot"}, {"第三", "window"}}));
  EXPECT_EQ(model.nextSource(), "window");

  fail(0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].source, "shot");
  EXPECT_EQ(model.turns()[0].failed, "回答失败：请求超时。");
  // A failed turn is no history.
  EXPECT_EQ(calls_[1].messages, (std::vector<AskMessage>{{"user", "第二"}}));
  answer(1, "答二");
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[2].source, "window");
  EXPECT_EQ(calls_[2].messages,
            (std::vector<AskMessage>{{"user", "第二"}, {"assistant", "答二"}, {"user", "第三"}}));
  EXPECT_EQ(counts_, (std::vector<std::string>{"ask.q", "ask.fail", "ask.follow", "ask.follow"}));
}

TEST_F(AskModelTest, SendsTheLastEightFinishedTurnsWithTheirAnswersCut) {
  AskModel model(environment());
  const std::string longAnswer(5000, 'a');
  for (int i = 0; i < 10; ++i) {
    model.ask("问" + std::to_string(i));
    answer(calls_.size() - 1, longAnswer);
  }
  model.ask("最后");
  const auto& messages = calls_.back().messages;
  ASSERT_EQ(messages.size(), 17u);
  EXPECT_EQ(messages.front().content, "问2");
  EXPECT_EQ(messages[1].content.size(), 3000u);
  // The newest history turn keeps its answer whole (up to 100000 characters).
  EXPECT_EQ(messages[15].content.size(), 5000u);
  EXPECT_EQ(messages[16], (AskMessage{"user", "最后"}));
}

TEST_F(AskModelTest, StreamsIntoTheTurnAndDropsWhatComesTooLate) {
  AskModel model(environment());
  int changes = 0;
  model.observe([&] { ++changes; });
  model.ask("问");
  calls_[0].partial("部分");
  EXPECT_EQ(model.turns()[0].answer, "部分");
  EXPECT_FALSE(model.turns()[0].done);
  std::exchange(calls_[0].completion, nullptr)(AskClient::Answer{
      "```html\n<p>x</p>\n```", "联网搜索", {{"t", "https://a"}}, {}});
  calls_[0].partial("迟到");
  const AskTurn& turn = model.turns()[0];
  EXPECT_TRUE(turn.done);
  EXPECT_EQ(turn.answer, "```html\n<p>x</p>\n```");
  EXPECT_EQ(turn.toolLabel, "联网搜索");
  EXPECT_EQ(counts_, (std::vector<std::string>{"ask.q", "ask.html"}));
  EXPECT_EQ(changes, 3);
}

TEST_F(AskModelTest, AClearedConversationIgnoresTheOldResultEvenAtTheSamePlace) {
  AskModel model(environment());
  model.setDraft("typed");
  model.ask("旧");
  model.clear();
  EXPECT_TRUE(model.turns().empty());
  EXPECT_EQ(model.draft(), "");
  model.ask("新");
  answer(0, "旧答案");
  calls_[0].partial("旧部分");
  ASSERT_EQ(model.turns().size(), 1u);
  EXPECT_EQ(model.turns()[0].answer, "");
  EXPECT_FALSE(model.turns()[0].done);
  answer(1, "新答案");
  EXPECT_EQ(model.turns()[0].answer, "新答案");
}

TEST_F(AskModelTest, RunsActionsInOrderWhateverEachReports) {
  std::vector<std::string> ran;
  std::vector<std::function<void(AskActionState)>> reports;
  auto env = environment();
  env.runAction = [&](const AskAction& action, std::function<void(AskActionState)> report) {
    ran.push_back(action.type);
    reports.push_back(std::move(report));
  };
  AskModel model(std::move(env));
  model.ask("做三件事");
  std::exchange(calls_[0].completion, nullptr)(AskClient::Answer{
      "好", std::nullopt, {},
      {{"open_url", "https://a", "", ""}, {"send_message", "张三", "hi", "wechat"},
       {"open_app", "Files", "", ""}}});
  EXPECT_EQ(ran, std::vector<std::string>{"open_url"});
  reports[0]({Kind::done, "开了"});
  EXPECT_EQ(stays_, 1);
  reports[1]({Kind::confirm});
  EXPECT_EQ(ran, (std::vector<std::string>{"open_url", "send_message", "open_app"}));
  reports[2]({Kind::failed, "没找到"});
  EXPECT_EQ(stays_, 1);
  const auto& actions = model.turns()[0].actions;
  EXPECT_EQ(actions[0].state, (AskActionState{Kind::done, "开了"}));
  EXPECT_EQ(actions[1].state.kind, Kind::confirm);
  EXPECT_EQ(actions[2].state.kind, Kind::failed);
  EXPECT_EQ(counts_, (std::vector<std::string>{"ask.q", "ask.action.open_url",
                                               "ask.action.send_message", "ask.action.open_app"}));
}

TEST_F(AskModelTest, SendsAConfirmedMessageAndShowsTheInputMethodsAnswer) {
  struct Case {
    std::string name;
    bool send;
    bool ok;
    std::string note;
    AskActionState shown;
  };
  const Case cases[] = {
      {"sent, own note", true, true, "发给张三了", {Kind::done, "发给张三了"}},
      {"sent, no note", true, true, "", {Kind::done, "已发送"}},
      {"filled, no note", false, true, "", {Kind::done, "已填好，按回车发出"}},
      {"refused", true, false, "没找到张三", {Kind::failed, "没找到张三"}},
      {"refused, no note", false, false, "", {Kind::failed, ""}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    calls_.clear();
    counts_.clear();
    stays_ = 0;
    std::vector<std::pair<AskAction, bool>> sent;
    std::function<void(bool, std::string)> answerMessage;
    auto env = environment();
    env.runAction = [](const AskAction&, std::function<void(AskActionState)> report) {
      report({Kind::confirm});
    };
    env.sendMessage = [&](const AskAction& action, bool send,
                          std::function<void(bool, std::string)> done) {
      sent.emplace_back(action, send);
      answerMessage = std::move(done);
    };
    AskModel model(std::move(env));
    model.ask("告诉张三明天见");
    const AskAction message{"send_message", "张三", "明天见", "wechat"};
    std::exchange(calls_[0].completion, nullptr)(
        AskClient::Answer{"好", std::nullopt, {}, {message}});
    const std::string turn = model.turns()[0].id;
    const std::string item = model.turns()[0].actions[0].id;
    model.sendMessage(turn, item, test.send);
    EXPECT_EQ(model.turns()[0].actions[0].state.kind, Kind::sending);
    model.sendMessage(turn, item, test.send);  // a second press before the row redrew
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(message, test.send));
    // The user stays in the chat the message goes into; closing the window leaves them there.
    EXPECT_EQ(stays_, 1);
    EXPECT_EQ(std::ranges::count(counts_, test.send ? "ask.msg.send" : "ask.msg.fill"), 1);
    answerMessage(test.ok, test.note);
    EXPECT_EQ(model.turns()[0].actions[0].state, test.shown);
    model.sendMessage(turn, item, test.send);  // finished: never sent again
    EXPECT_EQ(sent.size(), 1u);
    model.clear();
    answerMessage(true, "late");  // the turn is gone: nothing to change, nothing to break
  }
}

}  // namespace
}  // namespace torvik
