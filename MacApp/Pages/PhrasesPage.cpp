#include "MacApp/Pages/PhrasesPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Pages/FileEditorBox.h"
#include "MacApp/Pages/PageControls.h"
#include "MacApp/Views/Brand.h"

namespace torvik {

using PageControls::qt;

QString PhrasesPage::withCode(std::string_view text) {
  const QStringList parts = qt(text).split(QLatin1Char('`'));
  QString html;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString escaped = parts[i].toHtmlEscaped();
    // Odd parts stand between a pair of backticks; a lone last backtick stays as it was typed.
    if (i % 2 == 1 && i + 1 < parts.size()) {
      html += QStringLiteral("<code>") + escaped + QStringLiteral("</code>");
    } else {
      html += (i % 2 == 1 ? QStringLiteral("`") : QString()) + escaped;
    }
  }
  return html;
}

PhrasesPage::PhrasesPage(Prefs& prefs, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(24, 24, 24, 24);
  stack->setSpacing(10);
  auto* title = new QLabel(qt(L("自定义短语")), this);
  title->setFont(brandFont(17, QFont::Bold));
  auto* callout = new QLabel(
      withCode(L("每行「输入码 空格 内容」，如 `dz 北京市朝阳区某某路 1 号`。打这个输入码时，内容排在候选最前面。以 # 开头的行是说明。")),
      this);
  callout->setTextFormat(Qt::RichText);
  callout->setWordWrap(true);
  callout->setFont(brandFont(12));
  callout->setForegroundRole(QPalette::PlaceholderText);
  editor_ = new FileEditorBox(TextFileEditor::Kind::customPhrases, prefs,
                              {.saveTitle = L("保存"), .markerFirst = true, .monospaced = true,
                               .minimumHeight = 200},
                              this);
  editor_->textEdit()->setFrameShape(QFrame::NoFrame);
  editor_->textEdit()->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { border: 1px solid rgba(0, 0, 0, 26); border-radius: 6px; }"));
  stack->addWidget(title);
  stack->addWidget(callout);
  stack->addWidget(editor_, 1);
}

}  // namespace torvik
