#pragma once

#include <QWidget>
#include <string_view>

class QLabel;

namespace torvik {

class FileEditorBox;
class Prefs;

// The page "phrases": a plain editor of the user's custom phrases "custom_phrases.txt", loaded
// when shown and written back exactly as typed on "保存". It sends no command: the input method
// reads the file again when its modification time changes.
class PhrasesPage final : public QWidget {
  Q_OBJECT

 public:
  explicit PhrasesPage(Prefs& prefs, QWidget* parent = nullptr);

  [[nodiscard]] FileEditorBox* editor() const { return editor_; }

  // `text` as rich text: the parts between backticks in code style, everything else escaped.
  [[nodiscard]] static QString withCode(std::string_view text);

 private:
  FileEditorBox* editor_ = nullptr;
};

}  // namespace torvik
