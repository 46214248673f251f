#include "InputMethodKit/DBus/DBusWire.h"

#include <QDBusMetaType>
#include <mutex>

namespace torvik::imk {

void registerWireTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<WireOp>();
    qDBusRegisterMetaType<WireOps>();
  });
}

WireOps toWire(const std::vector<ClientOp>& ops) {
  WireOps wire;
  for (const auto& op : ops) {
    wire.append({static_cast<uint>(op.kind), QString::fromStdString(op.text), op.cursor});
  }
  return wire;
}

std::vector<ClientOp> fromWire(const WireOps& ops) {
  std::vector<ClientOp> out;
  for (const auto& op : ops) {
    out.push_back({static_cast<ClientOp::Kind>(op.kind), op.text.toStdString(), op.cursor});
  }
  return out;
}

}  // namespace torvik::imk

QDBusArgument& operator<<(QDBusArgument& argument, const torvik::imk::WireOp& op) {
  argument.beginStructure();
  argument << op.kind << op.text << op.cursor;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, torvik::imk::WireOp& op) {
  argument.beginStructure();
  argument >> op.kind >> op.text >> op.cursor;
  argument.endStructure();
  return argument;
}
