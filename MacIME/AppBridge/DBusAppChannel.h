#pragma once

#include <sys/types.h>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "MacIME/AppBridge/AppBridge.h"

class QDBusMessage;

namespace torvik {

// The channel to the companion app over the session bus (app-bridge-protocol.md beside this
// file): each command and event is a broadcast signal whose one argument is the user info as a
// string map (a{ss}).
//
// A command is accepted only from a peer that runs as this user and whose process is the
// companion app's program file: the bus daemon's own record of the sender's credentials
// (GetConnectionUnixUser, GetConnectionUnixProcessID) and the file its process runs
// (/proc/<pid>/exe) decide, never a name the sender claims. The user and process of a sender are
// remembered (a unique bus name is never reused while the bus runs); the program its process
// runs is looked at again for every command. A refused sender is logged once.
//
// Threads: main thread (Qt's event loop delivers the signals there).
class DBusAppChannel final : public QObject, public AppBridgeChannel {
  Q_OBJECT

 public:
  // Where a notification name travels on the bus: its last dot-separated element is the signal's
  // member, the rest its interface, and the object path is the interface with '/' for '.';
  // characters a bus name cannot hold become '_'. "com.brovant.zefra.command" is the signal
  // "command" of "com.brovant.zefra" at "/com/brovant/zefra".
  struct BusSignal {
    QString path;
    QString interface;
    QString member;
  };
  [[nodiscard]] static BusSignal busSignal(std::string_view notificationName);

  // A channel on `connection` that accepts the program at `companion`; null, having logged why,
  // when the bus is not connected.
  [[nodiscard]] static std::shared_ptr<DBusAppChannel> start(QDBusConnection connection,
                                                             std::filesystem::path companion);
  ~DBusAppChannel() override;

  void listen(CommandHandler handler) override;
  // Broadcasts the event signal with {"event": name, "message": message}.
  void post(std::string_view name, std::string_view message) override;

  // Whether process `pid` runs the program file `program` (after resolving its links).
  [[nodiscard]] static bool runsProgram(pid_t pid, const std::filesystem::path& program);

 private slots:
  void receive(const QDBusMessage& message);

 private:
  DBusAppChannel(QDBusConnection connection, std::filesystem::path companion);
  bool isCompanion(const QString& sender);

  QDBusConnection connection_;
  std::filesystem::path companion_;
  CommandHandler handler_;
  // What the bus daemon says of a sender: its process when it runs as this user, else 0.
  struct Caller {
    pid_t pid = 0;
    bool refusalLogged = false;
  };
  std::map<QString, Caller> verdicts_;
};

}  // namespace torvik
