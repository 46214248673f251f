#pragma once

#include "MacApp/Views/SettingsPage.h"

namespace torvik {

class FileEditorBox;

// The page "reply": when the small reply button shows up by itself, whether the best reply is
// filled in, the reply language, how much of the chat window goes along, the reasoning effort,
// and the editor of the reply prompt "reply_prompt.txt".
class ReplyPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit ReplyPage(Prefs& prefs, QWidget* parent = nullptr);

  [[nodiscard]] FileEditorBox* prompt() const { return prompt_; }

 private:
  FileEditorBox* prompt_ = nullptr;
};

}  // namespace torvik
