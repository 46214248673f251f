#include "MacApp/App/ZefraAsk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "IMECore/AI/AIAccess.h"
#include "MacApp/AskActions/ActionRunner.h"
#include "MacApp/AskActions/MessageBridge.h"
#include "MacApp/Settings/AppChannel.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace torvik::ZefraAsk {

namespace {

std::optional<std::string> baseAddress(const platform::SettingsStore& suite) {
  if (auto relay = AIAccess::relayOverride()) return relay;
  return AIAccess::serviceBaseURL(suite);
}

std::string stateText(const AskActionState& state) {
  using Kind = AskActionState::Kind;
  switch (state.kind) {
    case Kind::running: return "running";
    case Kind::done: return "done(" + state.message + ")";
    case Kind::failed: return "failed(" + state.message + ")";
    case Kind::files: return "files(" + std::to_string(state.files.size()) + ")";
    case Kind::confirm: return "confirm";
    case Kind::sending: return "sending";
  }
  return "";
}

void runLoop(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                std::max<int>(1, milliseconds - static_cast<int>(timer.elapsed())));
  }
}

}  // namespace

AskWindowController::Environment environment(std::shared_ptr<platform::SettingsStore> suite,
                                             std::filesystem::path supportDir) {
  auto count = [](std::string_view name) { appCount(name); };
  auto client = AskClient::make(
      {.settings = suite,
       .baseURL = [suite] { return baseAddress(*suite); },
       .token = [supportDir] { return AIAccess::readToken(supportDir).value_or(""); },
       .deviceID = [] { return MacDeviceIdentity::deviceID(); },
       .count = count});
  AskWindowController::Environment out;
  out.model.ask = [client](std::string system, std::vector<AskMessage> messages,
                           std::string source, AskClient::Partial partial,
                           AskClient::Completion completion) {
    client->ask(std::move(system), std::move(messages), std::move(source), std::move(partial),
                std::move(completion));
  };
  out.model.count = count;
  out.model.runAction = [](const AskAction& action, std::function<void(AskActionState)> report) {
    ActionRunner::run(action, std::move(report));
  };
  out.model.sendMessage = [](const AskAction& action, bool send,
                             std::function<void(bool, std::string)> done) {
    MessageBridge::shared().send(action, send, std::move(done));
  };
  out.view.count = count;
  out.view.serviceBaseURL = [suite] { return baseAddress(*suite).value_or(""); };
  return out;
}

int runTest(const std::vector<std::string>& questions, AskModel::Environment environment,
            TestLimits limits) {
  // Without a runner no action ever leaves `running`: nothing to wait for.
  const bool actionsRun = static_cast<bool>(environment.runAction);
  AskModel model(std::move(environment));
  for (const auto& question : questions) {
    QElapsedTimer clock;
    clock.start();
    double firstText = -1;
    const auto observer = model.observe([&] {
      if (firstText < 0 && !model.turns().empty() && !model.turns().back().answer.empty()) {
        firstText = static_cast<double>(clock.elapsed()) / 1000;
      }
    });
    model.ask(question);
    // A service that never ends its answer must not hold the test mode open.
    while (clock.elapsed() < limits.answerMilliseconds && !model.turns().empty() &&
           !model.turns().back().done) {
      runLoop(50);
    }
    model.unobserve(observer);
    QElapsedTimer actions;
    actions.start();
    const auto running = [&] {
      if (model.turns().empty()) return false;
      for (const auto& item : model.turns().back().actions) {
        if (item.state.kind == AskActionState::Kind::running) return true;
      }
      return false;
    };
    while (actionsRun && actions.elapsed() < limits.actionsMilliseconds && running()) {
      runLoop(100);
    }
    std::printf("问：%s\n", question.c_str());
    std::printf("首字 %.2fs，总 %.2fs\n", firstText,
                static_cast<double>(clock.elapsed()) / 1000);
    if (!model.turns().empty()) {
      const AskTurn& turn = model.turns().back();
      std::printf("答：%s\n", turn.failed ? turn.failed->c_str() : turn.answer.c_str());
      if (!turn.actions.empty()) {
        std::printf("动作：\n");
        for (const auto& item : turn.actions) {
          std::printf("  %s %s → %s\n", item.action.type.c_str(), item.action.name.c_str(),
                      stateText(item.state).c_str());
        }
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace torvik::ZefraAsk
