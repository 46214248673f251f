// "--ask-test" over stand-in services: it prints each question with what came of it, and it ends
// however the service behaves.

#include "MacApp/App/ZefraAsk.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "MacIME/Panels/Tests/QtTestApp.h"

namespace torvik {
namespace {

TEST(ZefraAskTest, EachQuestionEndsWhenAnsweredOrAtItsLimit) {
  struct Case {
    const char* name;
    bool completes;
    bool actionsEnd;
    const char* printed;
  };
  const Case cases[] = {
      {"answered, actions done", true, true, "答：好的\n动作：\n  open_app 微信 → done(已打开)\n"},
      // A service that streams a little and never ends its answer.
      {"never answered", false, true, "答：半句"},
      // An action that never reports its end.
      {"actions never end", true, false, "  open_app 微信 → running\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskModel::Environment environment;
    environment.systemPrompt = [] { return std::string(); };
    environment.ask = [&c](std::string, std::vector<AskMessage>, std::string,
                           AskClient::Partial partial, AskClient::Completion completion) {
      // The model's handlers are called later, from the event loop, as the service's are.
      auto handlers = std::make_shared<std::pair<AskClient::Partial, AskClient::Completion>>(
          std::move(partial), std::move(completion));
      QTimer::singleShot(0, [&c, handlers] {
        handlers->first("半句");
        if (!c.completes) return;
        handlers->second(
            AskClient::Answer{.text = "好的", .actions = {{"open_app", "微信", "", ""}}});
      });
    };
    environment.runAction = [&c](const AskAction&, std::function<void(AskActionState)> report) {
      if (c.actionsEnd) report({AskActionState::Kind::done, "已打开"});
    };
    ::testing::internal::CaptureStdout();
    const int status = ZefraAsk::runTest({"你好"}, std::move(environment),
                                         {.answerMilliseconds = 300, .actionsMilliseconds = 300});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_NE(printed.find("问：你好\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace torvik
