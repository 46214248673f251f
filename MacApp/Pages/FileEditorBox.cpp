#include "MacApp/Pages/FileEditorBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <vector>
#include <QVBoxLayout>
#include <map>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

using PageControls::qt;

namespace {

// The unsaved text of each file and the box that holds it. Main thread only, like the boxes.
struct Draft {
  const FileEditorBox* owner;
  std::string text;
};
std::map<TextFileEditor::Kind, Draft>& unsavedDrafts() {
  static std::map<TextFileEditor::Kind, Draft> drafts;
  return drafts;
}

}  // namespace

FileEditorBox::FileEditorBox(TextFileEditor::Kind kind, Prefs& prefs, Options options,
                             QWidget* parent)
    : QWidget(parent),
      editor_(kind, prefs.supportDir(),
              [&prefs](std::string_view name, std::string_view bytes) {
                return prefs.write(name, bytes);
              }),
      options_(std::move(options)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  unreadable_ = PageControls::makeNote({}, PageControls::NoteStyle::warning, this);
  unreadable_->hide();
  column->addWidget(unreadable_);

  text_ = new QPlainTextEdit(this);
  QFont font = brandFont(13);
  if (options_.monospaced) {
    font.setFamilies({QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
  }
  text_->setFont(font);
  text_->setMinimumHeight(options_.minimumHeight);
  text_->setTabChangesFocus(false);
  column->addWidget(text_, 1);

  row_ = new QHBoxLayout();
  row_->setContentsMargins(0, 0, 0, 0);
  save_ = new QPushButton(qt(options_.saveTitle), this);
  row_->addWidget(save_);
  if (options_.restoreButton && TextFileEditor::defaultText(kind)) {
    restore_ = new QPushButton(qt(L("恢复默认")), this);
    row_->addWidget(restore_);
  }
  marker_ = PageControls::makeNote(L("有改动没保存"), PageControls::NoteStyle::warning, this);
  marker_->setWordWrap(false);
  if (options_.markerFirst) row_->addWidget(marker_);
  row_->addStretch(1);
  if (!options_.markerFirst) row_->addWidget(marker_);
  column->addLayout(row_);

  connect(text_, &QPlainTextEdit::textChanged, this, [this] {
    editor_.setText(plainText(*text_));
    showState();
  });
  connect(save_, &QPushButton::clicked, this, &FileEditorBox::save);
  if (restore_) {
    connect(restore_, &QPushButton::clicked, this, [this] {
      editor_.restoreDefault();
      showText();
      if (!editor_.dirty()) emit saved();
    });
  }
  load();
  if (auto it = unsavedDrafts().find(kind); it != unsavedDrafts().end()) {
    editor_.setText(it->second.text);
    showText();
  }
}

FileEditorBox::~FileEditorBox() {
  auto it = unsavedDrafts().find(editor_.kind());
  if (it != unsavedDrafts().end() && it->second.owner == this) unsavedDrafts().erase(it);
}

namespace {

// A line that was loaded with a carriage return before its line feed. The document keeps no
// carriage returns, so the line's block carries the mark and the return is written back with it;
// lines the user adds end as typed, with a line feed alone.
constexpr int kEndsWithReturn = 1;
// A carriage return inside a line would become a line break in the document: it is shown as the
// symbol for a carriage return and written back as one.
constexpr char16_t kReturnSymbol = u'\u240D';

}  // namespace

std::string FileEditorBox::plainText(const QPlainTextEdit& edit) {
  // toPlainText() would turn no-break spaces into spaces; each block's own text keeps every
  // character.
  std::string out;
  const QTextDocument* document = edit.document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin()) out += '\n';
    QString line = block.text();
    line.replace(QChar(kReturnSymbol), QLatin1Char('\r'));
    out += line.toStdString();
    if (block.userState() == kEndsWithReturn) out += '\r';
  }
  return out;
}

void FileEditorBox::setPlainText(QPlainTextEdit& edit, std::string_view text) {
  QString shown;
  std::vector<bool> returns;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    returns.push_back(line.ends_with('\r'));
    if (returns.back()) line.remove_suffix(1);
    if (start != 0) shown += QLatin1Char('\n');
    shown += qt(line).replace(QLatin1Char('\r'), QChar(kReturnSymbol));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  edit.setPlainText(shown);
  QTextBlock block = edit.document()->begin();
  for (size_t i = 0; i < returns.size() && block.isValid(); ++i, block = block.next()) {
    block.setUserState(returns[i] ? kEndsWithReturn : -1);
  }
}

void FileEditorBox::load() {
  editor_.load();
  showText();
}

void FileEditorBox::save() {
  editor_.save();
  // The translation prompt may come back as the built-in text after its file was deleted.
  if (plainText(*text_) != editor_.text()) showText();
  showState();
  if (!editor_.dirty()) emit saved();
}

void FileEditorBox::showText() {
  {
    const QSignalBlocker quiet(text_);
    setPlainText(*text_, editor_.text());
  }
  showState();
}

void FileEditorBox::showState() {
  auto& drafts = unsavedDrafts();
  if (editor_.dirty()) {
    drafts.insert_or_assign(editor_.kind(), Draft{this, editor_.text()});
  } else if (auto it = drafts.find(editor_.kind()); it != drafts.end() && it->second.owner == this) {
    drafts.erase(it);
  }
  save_->setEnabled(editor_.dirty());
  marker_->setVisible(editor_.dirty());
  const std::string name(TextFileEditor::fileName(editor_.kind()));
  if (editor_.unreadable()) {
    unreadable_->setText(qt(L("「%@」读不出来（太大或不是 UTF-8），这里显示的不是它；保存时会先把它改名留着，不会覆盖。", name)));
  } else if (editor_.keptAside()) {
    unreadable_->setText(
        qt(L("读不出来的原文件已改名为「%@」", editor_.keptAside()->filename().string())));
  }
  unreadable_->setVisible(editor_.unreadable() || editor_.keptAside().has_value());
}

}  // namespace torvik
