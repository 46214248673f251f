#include "InputMethodKit/DBus/DBusWire.h"

#include <QDBusMetaType>
#include <mutex>

namespace torvik::imk {

void registerWireTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<WireOp>();
    qDBusRegisterMetaType<WireOps>();
    qDBusRegisterMetaType<WireMenuItem>();
    qDBusRegisterMetaType<WireMenu>();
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

namespace {
void flatten(const std::vector<MenuItem>& items, const QString& parent, WireMenu& out) {
  for (const auto& item : items) {
    WireMenuItem wire;
    wire.id = QString::fromStdString(item.id);
    wire.parent = parent;
    wire.title = QString::fromStdString(item.title);
    if (item.separator) wire.flags |= WireMenuItem::kSeparator;
    if (item.showsEnabled()) wire.flags |= WireMenuItem::kEnabled;
    if (item.checked) wire.flags |= WireMenuItem::kChecked;
    if (item.isChoosable()) wire.flags |= WireMenuItem::kChoosable;
    out.append(wire);
    flatten(item.submenu, wire.id, out);
  }
}
}  // namespace

WireMenu toWire(const std::vector<MenuItem>& menu) {
  WireMenu wire;
  flatten(menu, QString(), wire);
  return wire;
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

QDBusArgument& operator<<(QDBusArgument& argument, const torvik::imk::WireMenuItem& item) {
  argument.beginStructure();
  argument << item.id << item.parent << item.title << item.flags;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, torvik::imk::WireMenuItem& item) {
  argument.beginStructure();
  argument >> item.id >> item.parent >> item.title >> item.flags;
  argument.endStructure();
  return argument;
}
