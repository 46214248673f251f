#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <vector>

#include "InputMethodKit/DBus/DBusTextClient.h"

namespace torvik::imk {

// One client operation as it travels on the bus: (u kind, s text, i cursor).
struct WireOp {
  uint kind = 0;
  QString text;
  int cursor = -1;
};
using WireOps = QList<WireOp>;

// Makes WireOp and WireOps known to Qt's D-Bus marshalling; call once before use (idempotent).
void registerWireTypes();

[[nodiscard]] WireOps toWire(const std::vector<ClientOp>& ops);
[[nodiscard]] std::vector<ClientOp> fromWire(const WireOps& ops);

}  // namespace torvik::imk

QDBusArgument& operator<<(QDBusArgument& argument, const torvik::imk::WireOp& op);
const QDBusArgument& operator>>(const QDBusArgument& argument, torvik::imk::WireOp& op);

Q_DECLARE_METATYPE(torvik::imk::WireOp)
Q_DECLARE_METATYPE(torvik::imk::WireOps)
