// A stand-in companion app for the bridge's tests: sends one command signal per argument
// ("key=value;key=value", the user info), makes sure the bus has them, prints "sent", then keeps
// its connection open until its standard input closes, so the input method can look at it. Each
// line of its input is one more command, sent the same way.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using StringMap = QMap<QString, QString>;
  qDBusRegisterMetaType<StringMap>();
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 2;
  // Sends the commands, then makes sure the bus has them: a round trip after the signals.
  const auto send = [&bus](const QStringList& commands) {
    for (const auto& command : commands) {
      StringMap info;
      for (const auto& pair : command.split(';', Qt::SkipEmptyParts)) {
        const auto equals = pair.indexOf('=');
        if (equals > 0) info.insert(pair.left(equals), pair.mid(equals + 1));
      }
      auto signal = QDBusMessage::createSignal(QStringLiteral("/com/brovant/zefra"),
                                               QStringLiteral("com.brovant.zefra"),
                                               QStringLiteral("command"));
      signal << QVariant::fromValue(info);
      if (!bus.send(signal)) return false;
    }
    bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    std::printf("sent\n");
    std::fflush(stdout);
    return true;
  };
  QStringList commands;
  for (int i = 1; i < argc; ++i) commands.append(QString::fromUtf8(argv[i]));
  if (!send(commands)) return 3;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && !send({QString::fromStdString(line)})) return 3;
  }
  return 0;
}
