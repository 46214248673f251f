#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <vector>

#include "InputMethodKit/DBus/DBusTextClient.h"
#include "InputMethodKit/MenuItem.h"

namespace torvik::imk {

// One client operation as it travels on the bus: (u kind, s text, i cursor).
struct WireOp {
  uint kind = 0;
  QString text;
  int cursor = -1;
};
using WireOps = QList<WireOp>;

// One menu item as it travels on the bus: (s id, s parent id, s title, u flags), the menu
// flattened depth first so every item comes after its parent; an empty parent id is the top level.
struct WireMenuItem {
  QString id;
  QString parent;
  QString title;
  uint flags = 0;

  static constexpr uint kSeparator = 1;  // a separator line
  static constexpr uint kEnabled = 2;    // shown enabled
  static constexpr uint kChecked = 4;    // shows a check mark
  static constexpr uint kChoosable = 8;  // choosing it runs an action (ActivateMenuItem)
};
using WireMenu = QList<WireMenuItem>;

[[nodiscard]] WireMenu toWire(const std::vector<MenuItem>& menu);

// Makes WireOp, WireOps, WireMenuItem and WireMenu known to Qt's D-Bus marshalling; call once
// before use (idempotent).
void registerWireTypes();

[[nodiscard]] WireOps toWire(const std::vector<ClientOp>& ops);
[[nodiscard]] std::vector<ClientOp> fromWire(const WireOps& ops);

}  // namespace torvik::imk

QDBusArgument& operator<<(QDBusArgument& argument, const torvik::imk::WireOp& op);
const QDBusArgument& operator>>(const QDBusArgument& argument, torvik::imk::WireOp& op);
QDBusArgument& operator<<(QDBusArgument& argument, const torvik::imk::WireMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, torvik::imk::WireMenuItem& item);

Q_DECLARE_METATYPE(torvik::imk::WireOp)
Q_DECLARE_METATYPE(torvik::imk::WireOps)
Q_DECLARE_METATYPE(torvik::imk::WireMenuItem)
Q_DECLARE_METATYPE(torvik::imk::WireMenu)
