// A window with the text fields the accessibility tests look at. It reads commands from its
// standard input, one a line: "focus <field>" gives that field the keyboard focus and answers
// "focused <field>" (the focus itself may follow a moment later, when the window is activated);
// "select <field> <start> <length>" selects characters of it and answers "selected"; "text
// <field>" answers "text " and the field's text; "slow <field> <ms>" makes every later change of
// that field's text hold the window this long before it answers, as a program that first asks
// its input method to end a composition does, and answers "slow". It says "ready" when its
// window is shown and quits at the end of its input.

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("fields");
  auto* layout = new QVBoxLayout(&window);

  auto* passwordLabel = new QLabel("Password");
  auto* password = new QLineEdit;
  password->setObjectName("password");
  password->setEchoMode(QLineEdit::Password);
  passwordLabel->setBuddy(password);

  auto* code = new QLineEdit;
  code->setObjectName("code");
  code->setPlaceholderText("Verification code");

  auto* labelledLabel = new QLabel("密码");
  auto* labelled = new QLineEdit;
  labelled->setObjectName("labelled");
  labelled->setAccessibleName("Spinner");
  labelledLabel->setBuddy(labelled);

  auto* sentence = new QLineEdit("今天天气很好");
  sentence->setObjectName("sentence");

  for (QWidget* widget : {static_cast<QWidget*>(passwordLabel), static_cast<QWidget*>(password),
                          static_cast<QWidget*>(code), static_cast<QWidget*>(labelledLabel),
                          static_cast<QWidget*>(labelled), static_cast<QWidget*>(sentence)}) {
    layout->addWidget(widget);
  }
  window.show();

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      QApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<size_t>(count));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      const std::string prefix = "focus ";
      if (line.rfind("select ", 0) == 0 || line.rfind("text ", 0) == 0 ||
          line.rfind("slow ", 0) == 0) {
        const QStringList words = QString::fromStdString(line).split(' ');
        auto* field = window.findChild<QLineEdit*>(words.value(1));
        if (!field) continue;
        if (words.value(0) == "slow") {
          const auto micros = static_cast<useconds_t>(words.value(2).toInt()) * 1000;
          QObject::connect(field, &QLineEdit::textChanged, [micros] { ::usleep(micros); });
          std::printf("slow\n");
        } else if (words.value(0) == "select") {
          field->setSelection(words.value(2).toInt(), words.value(3).toInt());
          std::printf("selected\n");
        } else {
          std::printf("text %s\n", field->text().toStdString().c_str());
        }
        std::fflush(stdout);
        continue;
      }
      if (line.rfind(prefix, 0) != 0) continue;
      const std::string name = line.substr(prefix.size());
      auto* field = window.findChild<QLineEdit*>(QString::fromStdString(name));
      if (!field) continue;
      window.activateWindow();
      field->setFocus(Qt::OtherFocusReason);
      std::printf("focused %s\n", name.c_str());
      std::fflush(stdout);
    }
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return QApplication::exec();
}
