#include "MacApp/Pages/FileEditorBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

using PageControls::qt;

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
      emit saved();
    });
  }
  load();
}

std::string FileEditorBox::plainText(const QPlainTextEdit& edit) {
  // toPlainText() would turn no-break spaces into spaces; the raw text keeps every character and
  // marks the block breaks, which are the line feeds typed or loaded.
  QString raw = edit.document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return raw.toStdString();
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
  emit saved();
}

void FileEditorBox::showText() {
  {
    const QSignalBlocker quiet(text_);
    text_->setPlainText(qt(editor_.text()));
  }
  showState();
}

void FileEditorBox::showState() {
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
