#include "MacIME/AppBridge/DBusAppChannel.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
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

// The most senders whose process is remembered; past it the record starts afresh, so a peer that
// opens connection after connection cannot grow it without bound.
constexpr size_t kMaxVerdicts = 256;

void registerTypes() {
  static std::once_flag once;
  std::call_once(once, [] { qDBusRegisterMetaType<StringMap>(); });
}

// One element of a bus name: letters, digits and '_' only, not starting with a digit.
QString busElement(std::string_view text) {
  QString element;
  for (char c : text) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    element += ok ? QChar(c) : QChar('_');
  }
  if (element.isEmpty() || element[0].isDigit()) element.prepend('_');
  return element;
}

}  // namespace

DBusAppChannel::BusSignal DBusAppChannel::busSignal(std::string_view notificationName) {
  BusSignal signal;
  const auto dot = notificationName.rfind('.');
  const std::string_view head =
      dot == std::string_view::npos ? std::string_view() : notificationName.substr(0, dot);
  const std::string_view member =
      dot == std::string_view::npos ? notificationName : notificationName.substr(dot + 1);
  signal.member = busElement(member);
  QStringList elements;
  size_t start = 0;
  while (start <= head.size() && !head.empty()) {
    const auto end = head.find('.', start);
    elements.append(
        busElement(head.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // An interface needs two elements.
  while (elements.size() < 2) elements.append(QStringLiteral("_"));
  signal.interface = elements.join('.');
  signal.path = QStringLiteral("/") + elements.join('/');
  return signal;
}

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
    : connection_(std::move(connection)), companion_(std::move(companion)) {}

DBusAppChannel::~DBusAppChannel() {
  if (handler_) {
    const auto command = busSignal(AppBridge::commandName);
    connection_.disconnect(QString(), command.path, command.interface, command.member, this,
                           SLOT(receive(QDBusMessage)));
  }
}

void DBusAppChannel::listen(CommandHandler handler) {
  const bool first = !handler_;
  handler_ = std::move(handler);
  if (!first) return;
  const auto command = busSignal(AppBridge::commandName);
  if (!connection_.connect(QString(), command.path, command.interface, command.member, this,
                           SLOT(receive(QDBusMessage)))) {
    macLog().error("不能接收 Zefra 的命令：{}",
                   Public(connection_.lastError().message().toStdString()));
  }
}

void DBusAppChannel::post(std::string_view name, std::string_view message) {
  const auto event = busSignal(AppBridge::eventName);
  auto signal = QDBusMessage::createSignal(event.path, event.interface, event.member);
  StringMap info;
  info.insert(QStringLiteral("event"), QString::fromUtf8(name.data(), qsizetype(name.size())));
  info.insert(QStringLiteral("message"),
              QString::fromUtf8(message.data(), qsizetype(message.size())));
  signal << QVariant::fromValue(info);
  connection_.send(signal);
}

bool DBusAppChannel::runsProgram(pid_t pid, const std::filesystem::path& program) {
  if (pid <= 0 || program.empty()) return false;
  std::error_code error;
  const auto running = std::filesystem::read_symlink(
      std::filesystem::path("/proc") / std::to_string(pid) / "exe", error);
  if (error) return false;
  const auto expected = std::filesystem::canonical(program, error);
  // A program file replaced since the process started reads "… (deleted)" and matches nothing.
  return !error && running == expected;
}

bool DBusAppChannel::isCompanion(const QString& sender) {
  if (sender.isEmpty()) return false;
  auto it = verdicts_.find(sender);
  if (it == verdicts_.end()) {
    if (verdicts_.size() >= kMaxVerdicts) verdicts_.clear();
    // The bus daemon's record of who holds a unique name never changes while it is connected.
    Caller caller;
    if (auto* bus = connection_.interface()) {
      const auto uid = bus->serviceUid(sender);
      const auto process = bus->servicePid(sender);
      if (uid.isValid() && uid.value() == ::getuid() && process.isValid()) {
        caller.pid = static_cast<pid_t>(process.value());
      }
    }
    it = verdicts_.emplace(sender, caller).first;
  }
  Caller& caller = it->second;
  // What the process runs is looked at for every command: it is the companion app's program now,
  // not only when its first command came.
  const bool allowed = caller.pid > 0 && runsProgram(caller.pid, companion_);
  if (!allowed && !caller.refusalLogged) {
    macLog().error("拒绝了不是 Zefra 的命令：发送者 {} 进程 {}", Private(sender.toStdString()),
                   Public(static_cast<int64_t>(caller.pid)));
    caller.refusalLogged = true;
  }
  return allowed;
}

void DBusAppChannel::receive(const QDBusMessage& message) {
  if (!handler_ || !isCompanion(message.service())) return;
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
