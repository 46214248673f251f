#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/SettingsPage.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace torvik {

class FileEditorBox;

// The page "style": whether sent messages are remembered, the editor of the speaking-style notes
// "my_style.md" with the analysis button and its status, and the remembered messages of
// "my_messages.txt" with the buttons that show the log in the file manager and clear log and
// notes. It reloads both files when shown and whenever the model's refresh counter moves (the
// input method reported an analysis or a clearing); a reload replaces unsaved edits.
class StylePage final : public SettingsPage {
  Q_OBJECT

 public:
  // The most messages listed, newest first.
  static constexpr size_t kShownMessages = 80;

  // What the list shows of the log.
  struct LogView {
    int64_t typed = 0;    // messages the user typed
    int64_t fromAI = 0;   // replies sent as suggested
    std::vector<Prefs::Message> rows;  // the last kShownMessages, newest first
  };
  [[nodiscard]] static LogView logView(const std::vector<Prefs::Message>& messages);
  // The month, day, hour and minute of a time written "yyyy-MM-dd HH:mm" (its last 11
  // characters).
  [[nodiscard]] static std::string shortTime(const std::string& time);

  explicit StylePage(Prefs& prefs, QWidget* parent = nullptr);

  // Reads both files again.
  void load();

  [[nodiscard]] FileEditorBox* notes() const { return notes_; }
  [[nodiscard]] QPushButton* analyzeButton() const { return analyze_; }
  [[nodiscard]] QLabel* listHeader() const { return header_; }
  [[nodiscard]] QWidget* list() const { return list_; }
  // The line under the list's buttons after a failed request to the file manager.
  [[nodiscard]] QLabel* revealNote() const { return revealNote_; }

  // Shows the log file in the file manager.
  void revealLog();
  // Asks for the confirmation of clearing; "清空" sends the command.
  void confirmClear();

 private:
  void showAnalysis();
  void showMessages();

  FileEditorBox* notes_ = nullptr;
  QPushButton* analyze_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* header_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* revealNote_ = nullptr;
  int64_t loadedRefresh_ = 0;
};

}  // namespace torvik
