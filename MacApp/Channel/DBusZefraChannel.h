#pragma once

#include <QDBusConnection>
#include <QObject>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "MacApp/Settings/AppChannel.h"
#include "MacShared/ZefraBus/ZefraBus.h"

class QDBusMessage;

namespace torvik {

// The app's channel over the session bus (MacIME/AppBridge/app-bridge-protocol.md): commands go
// out as broadcast signals carrying the user info as a string map (a{ss}); events are taken only
// from the input method's own program (ZefraBus::SenderCheck: this user, and the process runs
// that program file), and anything else is dropped, each such sender logged once. A page request
// ("com.brovant.zefra.openPage") carries nothing but the request itself, and is taken from any
// process of this user.
//
// Threads: main thread (Qt's event loop delivers the signals there).
class DBusZefraChannel final : public QObject, public AppChannel {
  Q_OBJECT

 public:
  // The input method's program file name, looked for beside the app's own program.
  static constexpr std::string_view kInputMethodName = "TorvikIME";

  // A channel on `connection` that believes events of the program at `inputMethod`; null, having
  // logged why, when the bus is not connected.
  [[nodiscard]] static std::shared_ptr<DBusZefraChannel> start(QDBusConnection connection,
                                                               std::filesystem::path inputMethod);
  ~DBusZefraChannel() override;

  void post(const ChannelUserInfo& userInfo) override;
  uint64_t observeEvents(EventHandler handler) override;
  uint64_t observeOpenPage(OpenPageHandler handler) override;
  void unobserve(uint64_t handle) override;

 private slots:
  void receiveEvent(const QDBusMessage& message);
  void receiveOpenPage(const QDBusMessage& message);

 private:
  DBusZefraChannel(QDBusConnection connection, std::filesystem::path inputMethod);
  [[nodiscard]] bool sameUser(const QString& sender) const;

  QDBusConnection connection_;
  ZefraBus::SenderCheck inputMethod_;
  std::map<uint64_t, EventHandler> eventHandlers_;
  std::map<uint64_t, OpenPageHandler> openPageHandlers_;
  uint64_t next_ = 1;
};

}  // namespace torvik
