#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>
#include <string_view>

#include "MacIME/AppBridge/AppBridge.h"
#include "MacShared/ZefraBus/ZefraBus.h"

class QDBusMessage;

namespace torvik {

// The channel to the companion app over the session bus (app-bridge-protocol.md beside this
// file): each command and event is a broadcast signal whose one argument is the user info as a
// string map (a{ss}).
//
// A command is accepted only from a peer that runs as this user and whose process is the
// companion app's program file (ZefraBus::SenderCheck). A refused sender is logged once.
//
// Threads: main thread (Qt's event loop delivers the signals there).
class DBusAppChannel final : public QObject, public AppBridgeChannel {
  Q_OBJECT

 public:
  // A channel on `connection` that accepts the program at `companion`; null, having logged why,
  // when the bus is not connected.
  [[nodiscard]] static std::shared_ptr<DBusAppChannel> start(QDBusConnection connection,
                                                             std::filesystem::path companion);
  ~DBusAppChannel() override;

  void listen(CommandHandler handler) override;
  // Broadcasts the event signal with {"event": name, "message": message}.
  void post(std::string_view name, std::string_view message) override;

 private slots:
  void receive(const QDBusMessage& message);

 private:
  DBusAppChannel(QDBusConnection connection, std::filesystem::path companion);
  QDBusConnection connection_;
  ZefraBus::SenderCheck companion_;
  CommandHandler handler_;
};

}  // namespace torvik
