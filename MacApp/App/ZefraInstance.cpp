#include "MacApp/App/ZefraInstance.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTimer>

namespace torvik {

ZefraInstance::ZefraInstance(QDBusConnection connection, Handler handler)
    : connection_(std::move(connection)), handler_(std::move(handler)) {}

ZefraInstance::~ZefraInstance() {
  connection_.unregisterObject(QString::fromLatin1(kObjectPath));
  connection_.unregisterService(QString::fromLatin1(kServiceName));
}

std::unique_ptr<ZefraInstance> ZefraInstance::claim(QDBusConnection connection, Handler handler) {
  if (!connection.isConnected()) return nullptr;
  std::unique_ptr<ZefraInstance> instance(new ZefraInstance(connection, std::move(handler)));
  // The object first, so a launch that finds the name finds the method too.
  if (!connection.registerObject(QString::fromLatin1(kObjectPath), instance.get(),
                                 QDBusConnection::ExportAllSlots)) {
    return nullptr;
  }
  if (!connection.registerService(QString::fromLatin1(kServiceName))) {
    connection.unregisterObject(QString::fromLatin1(kObjectPath));
    return nullptr;
  }
  return instance;
}

bool ZefraInstance::handOver(QDBusConnection connection,
                             const std::vector<std::string>& arguments) {
  if (!connection.isConnected()) return false;
  QStringList list;
  for (const auto& argument : arguments) list << QString::fromStdString(argument);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
      QString::fromLatin1(kInterface), QStringLiteral("Open"));
  call << list;
  const QDBusReply<bool> reply = connection.call(call, QDBus::Block, 5000);
  return reply.isValid() && reply.value();
}

bool ZefraInstance::Open(const QStringList& arguments, const QDBusMessage& message) {
  const auto uid = connection_.interface()->serviceUid(message.service());
  if (!uid.isValid() || uid.value() != ::getuid()) return false;
  if (arguments.size() > kMaxArguments) return false;
  qsizetype bytes = 0;
  std::vector<std::string> list;
  for (const auto& argument : arguments) {
    list.push_back(argument.toStdString());
    bytes += static_cast<qsizetype>(list.back().size());
  }
  if (bytes > kMaxBytes) return false;
  // After the reply: the caller is not kept waiting on a window being built.
  QTimer::singleShot(0, this, [this, list = std::move(list)]() mutable {
    if (handler_) handler_(std::move(list));
  });
  return true;
}

}  // namespace torvik
