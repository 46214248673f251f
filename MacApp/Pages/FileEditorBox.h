#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "MacApp/Pages/TextFileEditor.h"

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace torvik {

class Prefs;

// The editor of one text file of the support folder on a page: the text, then a row with the
// save button (disabled while nothing changed), "恢复默认" where the file has a built-in text,
// and "有改动没保存" while the text differs from the file. A file that could not be read says so
// above the text; after a save that kept it aside, the note names the new file.
//
// The text is kept exactly as typed (line ends, tabs, no-break spaces), so a file saved without
// edits is written back byte for byte. A carriage return inside a line shows as "␍" (and a "␍"
// typed is written as a carriage return). Writes go through the settings model.
//
// Threads: main thread. `prefs` must outlive the box.
class FileEditorBox final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::string saveTitle;        // "保存" or "保存修改", already localised
    bool restoreButton = false;   // "恢复默认"
    bool markerFirst = false;     // the marker right after the buttons, else at the far end
    bool monospaced = false;
    int minimumHeight = 140;
  };

  // A box made while another box of the same file holds unsaved edits starts from those edits:
  // a change of the interface language makes every page anew before the old one goes, and what
  // the user typed must not go with it. Closing a page still drops its unsaved edits.
  FileEditorBox(TextFileEditor::Kind kind, Prefs& prefs, Options options,
                QWidget* parent = nullptr);
  ~FileEditorBox() override;

  // Reads the file into the editor (also when the page is shown again).
  void load();
  // Saves the text as typed.
  void save();

  [[nodiscard]] const TextFileEditor& editor() const { return editor_; }
  [[nodiscard]] QPlainTextEdit* textEdit() const { return text_; }
  [[nodiscard]] QPushButton* saveButton() const { return save_; }
  [[nodiscard]] QPushButton* restoreButton() const { return restore_; }
  // The button row, for a page's own controls (inserted before the stretch at `index`).
  [[nodiscard]] QHBoxLayout* row() const { return row_; }

  // The editor's text as the user typed it, and the text put into the editor so that plainText()
  // gives it back unchanged (carriage returns before line feeds included).
  [[nodiscard]] static std::string plainText(const QPlainTextEdit& edit);
  static void setPlainText(QPlainTextEdit& edit, std::string_view text);

 signals:
  // After a save that reached the file (a failed one leaves the text marked unsaved instead).
  void saved();

 private:
  void showText();
  void showState();

  TextFileEditor editor_;
  Options options_;
  QLabel* unreadable_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* restore_ = nullptr;
  QLabel* marker_ = nullptr;
  QHBoxLayout* row_ = nullptr;
};

}  // namespace torvik
