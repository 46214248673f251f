#pragma once

#include "MacApp/Views/SettingsPage.h"

class QLabel;
class QPushButton;

namespace torvik {

// The page "about": the app's version with the release check and the way into the update
// sheet, the cloud word pack's version with its check and automatic updates, the interface
// language of both programs, the anonymous usage statistics and the support folder. It keeps no
// state of its own: what it shows is read from the model each time the model changes.
class AboutPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit AboutPage(Prefs& prefs, QWidget* parent = nullptr);

  // The word pack's version as the page shows it: "安装包自带的" for none (a version below 1),
  // else the pack's own version text.
  [[nodiscard]] static std::string lexiconVersion(const std::filesystem::path& supportDir);

  [[nodiscard]] QPushButton* checkUpdateButton() const { return checkUpdate_; }
  [[nodiscard]] QPushButton* updateButton() const { return updateTo_; }
  [[nodiscard]] QLabel* updateNote() const { return updateNote_; }
  [[nodiscard]] QPushButton* checkLexiconButton() const { return checkLexicon_; }
  [[nodiscard]] QLabel* lexiconVersionLabel() const { return lexiconVersion_; }

 private:
  void refresh();

  QLabel* version_ = nullptr;
  QPushButton* checkUpdate_ = nullptr;
  QWidget* updateSpinner_ = nullptr;
  QPushButton* updateTo_ = nullptr;
  QLabel* updateNote_ = nullptr;
  QLabel* lexiconVersion_ = nullptr;
  QPushButton* checkLexicon_ = nullptr;
  QWidget* lexiconSpinner_ = nullptr;
  QLabel* lexiconNote_ = nullptr;
};

}  // namespace torvik
