// torvik-chatwindow: a stand-in chat application for the end-to-end tests of messages sent into
// a chat. The open chat's name stands large at the window's top; Control-F opens the search box,
// Return there opens the first contact whose name contains the search text, and Return in the
// message box "sends" it. Every change is written to the report file (JSON {"chat": …,
// "search": …, "draft": …, "sent": [...]}, replaced whole).
//
//   torvik-chatwindow --report FILE --contacts NAME,NAME… [--title NAME]

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "ReportFile.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  QCommandLineOption title("title", "The window title.", "name", "torvik-chat");
  QCommandLineOption report("report", "The file the window's state is written to.", "file");
  QCommandLineOption contacts("contacts", "The contacts, comma-separated.", "names");
  parser.addOptions({title, report, contacts});
  parser.process(app);
  const QStringList names = parser.value(contacts).split(',', Qt::SkipEmptyParts);

  QWidget window;
  window.setWindowTitle(parser.value(title));
  auto* layout = new QVBoxLayout(&window);
  QFont large("Noto Sans CJK SC");
  large.setPointSize(26);
  QFont normal("Noto Sans CJK SC");
  normal.setPointSize(16);
  // The chat's name right of where a chat list would be, as the sender reads it.
  auto* chat = new QLabel("", &window);
  chat->setFont(large);
  chat->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  chat->setIndent(300);
  chat->setMinimumHeight(64);
  layout->addWidget(chat);
  layout->addStretch();
  auto* search = new QLineEdit(&window);
  search->setFont(normal);
  search->setPlaceholderText("搜索");
  search->hide();
  layout->addWidget(search);
  auto* draft = new QLineEdit(&window);
  draft->setFont(normal);
  layout->addWidget(draft);
  window.resize(800, 480);
  window.move(60, 60);

  QJsonArray sent;
  const QString path = parser.value(report);
  torvik::desktop::ReportWriter writer(path);
  const auto write = [&] {
    if (path.isEmpty()) return;
    QJsonObject state{{"chat", chat->text()},
                      {"search", search->text()},
                      {"draft", draft->text()},
                      {"sent", sent}};
    writer.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
  };
  QObject::connect(search, &QLineEdit::textChanged, write);
  QObject::connect(draft, &QLineEdit::textChanged, write);
  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &window);
  QObject::connect(find, &QShortcut::activated, [&] {
    search->show();
    search->setFocus();
  });
  QObject::connect(search, &QLineEdit::returnPressed, [&] {
    for (const auto& name : names) {
      if (!search->text().isEmpty() && name.contains(search->text())) {
        chat->setText(name);
        break;
      }
    }
    search->clear();
    search->hide();
    draft->setFocus();
    write();
  });
  QObject::connect(draft, &QLineEdit::returnPressed, [&] {
    if (draft->text().isEmpty()) return;
    sent.append(chat->text() + ":" + draft->text());
    draft->clear();
    write();
  });
  window.show();
  draft->setFocus();
  write();
  return QApplication::exec();
}
