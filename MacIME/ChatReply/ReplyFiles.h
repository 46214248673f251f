#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "MacIME/InputController/MenuSeams.h"

namespace torvik {

// The user's reply files as the input menu and the companion app's bridge act on them: the reply
// prompt (ReplyPromptFile), the sent-message log (MyMessages) and the speaking-style notes
// (StyleMemory), each through the process's shared instance.
//
// Threads: main thread only.
class ReplyFiles final : public ReplyUserFiles {
 public:
  // Installs one as the input menu's and the bridge's reply files.
  static void install();

  [[nodiscard]] bool available() const override { return true; }
  void reloadReplyPrompt() override;
  [[nodiscard]] bool replyPromptIsCustom() const override;
  void resetReplyPrompt() override;
  [[nodiscard]] std::filesystem::path replyPromptFile() const override;
  void loadMessages() override;
  void saveMessages() override;
  [[nodiscard]] int64_t messageCount() const override;
  void clearMessages() override;
  [[nodiscard]] std::filesystem::path messagesFile() const override;
  void analyzeStyle(std::function<void(std::string)> completion) override;
  void clearStyle() override;
  [[nodiscard]] std::filesystem::path styleFile() const override;
};

}  // namespace torvik
