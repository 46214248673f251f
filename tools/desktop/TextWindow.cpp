// torvik-textwindow: one text field in a window of its own, for typing into through the desktop's
// input method in the end-to-end tests. Every change of the field's text or preedit is written to
// the report file (JSON {"text": …, "preedit": …}, replaced whole) so a test can read what landed.
//
//   torvik-textwindow --title NAME --report FILE [--password] [--no-surrounding]
//                     [--text TEXT] [--multiline]
//
// --no-surrounding: the field tells the input method nothing of its text around the caret, as
// some applications do. --text: the field's text at start. --multiline: a plain text edit of
// several lines instead of the one-line field.

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Reporter final : public QObject {
 public:
  Reporter(QLineEdit& edit, QString path) : edit_(edit), path_(std::move(path)) {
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
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
    file.commit();
  }

  QLineEdit& edit_;
  QString path_;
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
  QCommandLineOption text("text", "The field's text at start.", "text");
  QCommandLineOption multiline("multiline", "A text edit of several lines.");
  parser.addOptions({title, report, password, silent, text, multiline});
  parser.process(app);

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
      const auto write = [edit, path = parser.value(report)] {
        QJsonObject state{{"text", edit->toPlainText()}, {"preedit", QString()}};
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
          file.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
          file.commit();
        }
      };
      write();
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, write);
    }
    window.show();
    edit->setFocus();
    return QApplication::exec();
  }
  auto* edit = parser.isSet(silent) ? new SilentLineEdit(&window) : new QLineEdit(&window);
  QFont font("Noto Sans CJK SC");
  font.setPointSize(20);
  edit->setFont(font);
  if (parser.isSet(password)) edit->setEchoMode(QLineEdit::Password);
  if (parser.isSet(text)) edit->setText(parser.value(text));
  layout->addWidget(edit);
  window.resize(900, 90);
  window.move(80, 80);

  std::unique_ptr<Reporter> reporter;
  if (parser.isSet(report)) reporter = std::make_unique<Reporter>(*edit, parser.value(report));
  window.show();
  edit->setFocus();
  return QApplication::exec();
}
