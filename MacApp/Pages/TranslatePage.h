#pragma once

#include <string_view>

#include "MacApp/Views/SettingsPage.h"

class QPushButton;

namespace torvik {

class FileEditorBox;

// The page "translate": the selection bar, screenshot translation with its ball and the bar
// beside other tools' screenshots, the hold-to-look-up key, and the editor of the translation
// instructions "translate_prompt.txt". Rows that ask for the accessibility permission show only
// while the input method reported it as not granted.
class TranslatePage final : public SettingsPage {
  Q_OBJECT

 public:
  // The privacy pane the permission rows open.
  static constexpr std::string_view kAccessibilityPane =
      "com.apple.preference.security?Privacy_Accessibility";

  explicit TranslatePage(Prefs& prefs, QWidget* parent = nullptr);

  [[nodiscard]] FileEditorBox* prompt() const { return prompt_; }
  [[nodiscard]] QPushButton* screenshotButton() const { return screenshot_; }

  // "现在截图翻译": asks the input method for a screenshot translation and gets the app's window
  // out of the way.
  void screenshotNow();

 private:
  void addPermissionRow(QFormLayout* section, std::string_view text);

  FileEditorBox* prompt_ = nullptr;
  QPushButton* screenshot_ = nullptr;
};

}  // namespace torvik
