#include "MacApp/Channel/DBusZefraChannel.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <mutex>

#include "Foundation/Logger.h"

namespace torvik {
namespace {

using platform::Private;
using platform::Public;
using StringMap = QMap<QString, QString>;

const platform::Logger& channelLog() {
  static const platform::Logger logger("zefra");
  return logger;
}

void registerTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qDBusRegisterMetaType<StringMap>(); });
}

// Calls every handler of `handlers` by handle, so that a handler may remove itself or another.
template <typename Handlers, typename... Args>
void callAll(const Handlers& handlers, const Args&... arguments) {
  for (uint64_t handle = 0;;) {
    const auto it = handlers.upper_bound(handle);
    if (it == handlers.end()) break;
    handle = it->first;
    auto handler = it->second;
    handler(arguments...);
  }
}

}  // namespace

std::shared_ptr<DBusZefraChannel> DBusZefraChannel::start(QDBusConnection connection,
                                                          std::filesystem::path inputMethod) {
  registerTypes();
  if (!connection.isConnected()) {
    channelLog().error("没有会话总线：输入法收不到设置的改动 ({})",
                       Public(connection.lastError().message().toStdString()));
    return nullptr;
  }
  auto channel = std::shared_ptr<DBusZefraChannel>(
      new DBusZefraChannel(std::move(connection), std::move(inputMethod)));
  const auto event = ZefraBus::busSignal(ZefraBus::kEvent);
  const auto openPage = ZefraBus::busSignal(ZefraBus::kOpenPage);
  if (!channel->connection_.connect(QString(), event.path, event.interface, event.member,
                                    channel.get(), SLOT(receiveEvent(QDBusMessage))) ||
      !channel->connection_.connect(QString(), openPage.path, openPage.interface,
                                    openPage.member, channel.get(),
                                    SLOT(receiveOpenPage(QDBusMessage)))) {
    channelLog().error("收不到输入法的消息：{}",
                       Public(channel->connection_.lastError().message().toStdString()));
  }
  return channel;
}

DBusZefraChannel::DBusZefraChannel(QDBusConnection connection, std::filesystem::path inputMethod)
    : connection_(connection),
      inputMethod_(std::move(connection), std::move(inputMethod),
                   [](const QString& sender, pid_t pid) {
                     channelLog().error("没理会不是输入法发来的消息：发送者 {} 进程 {}",
                                        Private(sender.toStdString()),
                                        Public(static_cast<int64_t>(pid)));
                   }) {}

DBusZefraChannel::~DBusZefraChannel() {
  const auto event = ZefraBus::busSignal(ZefraBus::kEvent);
  const auto openPage = ZefraBus::busSignal(ZefraBus::kOpenPage);
  connection_.disconnect(QString(), event.path, event.interface, event.member, this,
                         SLOT(receiveEvent(QDBusMessage)));
  connection_.disconnect(QString(), openPage.path, openPage.interface, openPage.member, this,
                         SLOT(receiveOpenPage(QDBusMessage)));
}

void DBusZefraChannel::post(const ChannelUserInfo& userInfo) {
  const auto command = ZefraBus::busSignal(ZefraBus::kCommand);
  auto signal = QDBusMessage::createSignal(command.path, command.interface, command.member);
  StringMap info;
  for (const auto& [key, value] : userInfo) {
    info.insert(QString::fromStdString(key), QString::fromStdString(value));
  }
  signal << QVariant::fromValue(info);
  connection_.send(signal);
}

uint64_t DBusZefraChannel::observeEvents(EventHandler handler) {
  eventHandlers_.emplace(next_, std::move(handler));
  return next_++;
}

uint64_t DBusZefraChannel::observeOpenPage(OpenPageHandler handler) {
  openPageHandlers_.emplace(next_, std::move(handler));
  return next_++;
}

void DBusZefraChannel::unobserve(uint64_t handle) {
  eventHandlers_.erase(handle);
  openPageHandlers_.erase(handle);
}

void DBusZefraChannel::receiveEvent(const QDBusMessage& message) {
  if (eventHandlers_.empty() || !inputMethod_.allows(message.service())) return;
  ChannelUserInfo info;
  // Anything but a string map carries no fields: the event then counts as one without a name.
  if (message.signature() == QLatin1String("a{ss}")) {
    const auto map = qdbus_cast<StringMap>(message.arguments().constFirst());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      info.emplace(it.key().toStdString(), it.value().toStdString());
    }
  }
  callAll(eventHandlers_, info);
}

void DBusZefraChannel::receiveOpenPage(const QDBusMessage& message) {
  if (!sameUser(message.service())) return;
  callAll(openPageHandlers_);
}

bool DBusZefraChannel::sameUser(const QString& sender) const {
  auto* bus = connection_.interface();
  if (!bus || sender.isEmpty()) return false;
  const auto uid = bus->serviceUid(sender);
  return uid.isValid() && uid.value() == ::getuid();
}

}  // namespace torvik
