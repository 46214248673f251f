#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/SettingsStore.h"
#include "MacApp/AskAI/AskWindowController.h"

namespace torvik::ZefraAsk {

// The Ask window's services in the running app: the cloud service at the configured base
// address (or the developer override AI_RELAY_URL), the token from the support folder, the
// device identity, and usage counters through the channel to the input method.
[[nodiscard]] AskWindowController::Environment environment(
    std::shared_ptr<platform::SettingsStore> suite, std::filesystem::path supportDir);

struct TestLimits {
  // How long each question waits for its answer, and then for its actions.
  int answerMilliseconds = 15000;
  int actionsMilliseconds = 15000;
};

// "--ask-test": asks `questions` one after another in one conversation, printing each question,
// its times and its answer so far (or failure) and actions; returns the exit status 0.
int runTest(const std::vector<std::string>& questions, AskModel::Environment environment,
            TestLimits limits = {});

}  // namespace torvik::ZefraAsk
