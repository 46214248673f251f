#include "MacIME/AppBridge/DBusAppChannel.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <mutex>
#include <string>

#include "Foundation/Logger.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

using platform::Private;
using platform::Public;
using StringMap = QMap<QString, QString>;

void registerTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qDBusRegisterMetaType<StringMap>(); });
}

}  // namespace

std::shared_ptr<DBusAppChannel> DBusAppChannel::start(QDBusConnection connection,
                                                      std::filesystem::path companion) {
  registerTypes();
  if (!connection.isConnected()) {
    macLog().error("没有会话总线：收不到 Zefra 的命令 ({})",
                   Public(connection.lastError().message().toStdString()));
    return nullptr;
  }
  return std::shared_ptr<DBusAppChannel>(
      new DBusAppChannel(std::move(connection), std::move(companion)));
}

DBusAppChannel::DBusAppChannel(QDBusConnection connection, std::filesystem::path companion)
    : connection_(connection),
      companion_(std::move(connection), std::move(companion),
                 [](const QString& sender, pid_t pid) {
                   macLog().error("拒绝了不是 Zefra 的命令：发送者 {} 进程 {}",
                                  Private(sender.toStdString()),
                                  Public(static_cast<int64_t>(pid)));
                 }) {}

DBusAppChannel::~DBusAppChannel() {
  if (handler_) {
    const auto command = ZefraBus::busSignal(AppBridge::commandName);
    connection_.disconnect(QString(), command.path, command.interface, command.member, this,
                           SLOT(receive(QDBusMessage)));
  }
}

void DBusAppChannel::listen(CommandHandler handler) {
  const bool first = !handler_;
  handler_ = std::move(handler);
  if (!first) return;
  const auto command = ZefraBus::busSignal(AppBridge::commandName);
  if (!connection_.connect(QString(), command.path, command.interface, command.member, this,
                           SLOT(receive(QDBusMessage)))) {
    macLog().error("不能接收 Zefra 的命令：{}",
                   Public(connection_.lastError().message().toStdString()));
  }
}

void DBusAppChannel::post(std::string_view name, std::string_view message) {
  const auto event = ZefraBus::busSignal(AppBridge::eventName);
  auto signal = QDBusMessage::createSignal(event.path, event.interface, event.member);
  StringMap info;
  info.insert(QStringLiteral("event"), QString::fromUtf8(name.data(), qsizetype(name.size())));
  info.insert(QStringLiteral("message"),
              QString::fromUtf8(message.data(), qsizetype(message.size())));
  signal << QVariant::fromValue(info);
  connection_.send(signal);
}

void DBusAppChannel::receive(const QDBusMessage& message) {
  if (!handler_ || !companion_.allows(message.service())) return;
  AppBridgeUserInfo info;
  // Anything but a string map carries no user info, and so no command.
  if (message.signature() == QLatin1String("a{ss}")) {
    const auto map = qdbus_cast<StringMap>(message.arguments().constFirst());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      info.emplace(it.key().toStdString(), it.value().toStdString());
    }
  }
  handler_(info);
}

}  // namespace torvik
