// torvik-textwindow: one text field in a window of its own, for typing into through the desktop's
// input method in the end-to-end tests. Every change of the field's text or preedit is written to
// the report file (JSON {"text": …, "preedit": …}, replaced whole) so a test can read what landed.
//
//   torvik-textwindow --title NAME --report FILE [--password] [--no-surrounding] [--chat]
//                     [--text TEXT] [--multiline] [--slow-redraw MS]
//
// --no-surrounding: the field tells the input method nothing of its text around the caret, as
// some applications do. --text: the field's text at start. --multiline: a plain text edit of
// several lines instead of the one-line field. --slow-redraw: the window redraws a part of it
// that another window uncovered only MS milliseconds after the X server asks, as a busy
// application does (until then the X server shows what was there before).
// --chat: a taller window shaped like a chat application's: a few messages above, the field at
// the bottom.

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "ReportFile.h"

namespace {

// Holds up each expose of a window: its picture reaches the screen that much later.
class SlowRedraw final : public QObject {
 public:
  explicit SlowRedraw(int milliseconds) : milliseconds_(milliseconds) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) QThread::msleep(milliseconds_);
    return QObject::eventFilter(watched, event);
  }

 private:
  unsigned long milliseconds_;
};

class Reporter final : public QObject {
 public:
  Reporter(QLineEdit& edit, QString path) : edit_(edit), writer_(std::move(path)) {
    edit_.installEventFilter(this);
    QObject::connect(&edit_, &QLineEdit::textChanged, this, [this] { write(); });
    write();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &edit_ && event->type() == QEvent::InputMethod) {
      preedit_ = static_cast<QInputMethodEvent*>(event)->preeditString();
      // The field takes the event after this filter; the commit in it changes the text, which
      // writes the report again.
      write();
    }
    return false;
  }

 private:
  void write() {
    QJsonObject report{{"text", edit_.text()}, {"preedit", preedit_}};
    writer_.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
  }

  QLineEdit& edit_;
  torvik::desktop::ReportWriter writer_;
  QString preedit_;
};

// A field that answers no questions about its text.
class SilentLineEdit final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  [[nodiscard]] QVariant inputMethodQuery(Qt::InputMethodQuery query) const override {
    if (query == Qt::ImSurroundingText || query == Qt::ImCursorPosition ||
        query == Qt::ImAnchorPosition || query == Qt::ImTextBeforeCursor ||
        query == Qt::ImTextAfterCursor || query == Qt::ImCurrentSelection) {
      return {};
    }
    return QLineEdit::inputMethodQuery(query);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption title("title", "The window title.", "name", "torvik-textwindow");
  QCommandLineOption report("report", "The file the field's state is written to.", "file");
  QCommandLineOption password("password", "A password field.");
  QCommandLineOption silent("no-surrounding", "Tell nothing of the text around the caret.");
  QCommandLineOption chat("chat", "A chat window: messages above, the field at the bottom.");
  QCommandLineOption text("text", "The field's text at start.", "text");
  QCommandLineOption multiline("multiline", "A text edit of several lines.");
  QCommandLineOption slowRedraw("slow-redraw", "Redraw uncovered parts this late.", "ms", "0");
  parser.addOptions({title, report, password, silent, chat, text, multiline, slowRedraw});
  parser.process(app);
  SlowRedraw slow(parser.value(slowRedraw).toInt());
  const auto show = [&](QWidget& window) {
    window.show();
    if (parser.value(slowRedraw).toInt() > 0) window.windowHandle()->installEventFilter(&slow);
  };

  QWidget window;
  window.setWindowTitle(parser.value(title));
  auto* layout = new QVBoxLayout(&window);
  if (parser.isSet(multiline)) {
    auto* edit = new QPlainTextEdit(parser.value(text), &window);
    QFont font("Noto Sans CJK SC");
    font.setPointSize(20);
    edit->setFont(font);
    layout->addWidget(edit);
    window.resize(900, 300);
    window.move(80, 80);
    if (parser.isSet(report)) {
      auto writer = std::make_shared<torvik::desktop::ReportWriter>(parser.value(report));
      const auto write = [edit, writer] {
        QJsonObject state{{"text", edit->toPlainText()}, {"preedit", QString()}};
        writer->write(QJsonDocument(state).toJson(QJsonDocument::Compact));
      };
      write();
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, write);
    }
    show(window);
    edit->setFocus();
    return QApplication::exec();
  }
  auto* edit = parser.isSet(silent) ? new SilentLineEdit(&window) : new QLineEdit(&window);
  QFont font("Noto Sans CJK SC");
  font.setPointSize(20);
  edit->setFont(font);
  if (parser.isSet(password)) edit->setEchoMode(QLineEdit::Password);
  if (parser.isSet(chat)) {
    auto* messages = new QLabel("小林：明天几点见？\n我：还没定\n小林：那你定好告诉我", &window);
    messages->setFont(font);
    layout->addWidget(messages);
    layout->addStretch();
  }
  if (parser.isSet(text)) edit->setText(parser.value(text));
  layout->addWidget(edit);
  window.resize(900, parser.isSet(chat) ? 420 : 90);
  window.move(80, 80);

  std::unique_ptr<Reporter> reporter;
  if (parser.isSet(report)) reporter = std::make_unique<Reporter>(*edit, parser.value(report));
  show(window);
  edit->setFocus();
  return QApplication::exec();
}
