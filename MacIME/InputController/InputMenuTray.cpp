#include "MacIME/InputController/InputMenuTray.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik::InputMenuTray {
namespace {

// The input method's mark, drawn: themes differ in what they hold.
QIcon trayIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x2f, 0x6f, 0xeb));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(40);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("中"));
  return QIcon(pixmap);
}

}  // namespace

void fill(QMenu& menu, const std::vector<imk::MenuItem>& items,
          std::function<void(const imk::MenuItem&)> choose) {
  menu.clear();
  for (const auto& item : items) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    const QString title = QString::fromStdString(item.title);
    if (!item.submenu.empty()) {
      QMenu* submenu = menu.addMenu(title);
      fill(*submenu, item.submenu, choose);
      submenu->setEnabled(item.showsEnabled());
      continue;
    }
    QAction* action = menu.addAction(title);
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
    action->setEnabled(item.showsEnabled());
    if (item.isChoosable()) {
      QObject::connect(action, &QAction::triggered, &menu, [item, choose](bool) {
        if (choose) choose(item);
      });
    }
  }
}

bool start() {
  static bool started = false;
  static bool shown = false;
  if (started) return shown;
  started = true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      !QSystemTrayIcon::isSystemTrayAvailable()) {
    macLog().info("没有系统托盘：输入法菜单只在输入法框架里显示");
    return false;
  }
  // Kept until exit, like the process's other windows.
  auto* menu = new QMenu();
  auto* icon = new QSystemTrayIcon(trayIcon());
  icon->setToolTip(QStringLiteral("TorvikIME"));
  icon->setContextMenu(menu);
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    auto controller = TorvikInputController::active();
    fill(*menu, controller ? controller->menu() : TorvikInputController::currentMenu(),
         [](const imk::MenuItem& item) {
           TorvikInputController::runMenuAction(item, TorvikInputController::active().get());
         });
  });
  icon->show();
  shown = true;
  return true;
}

}  // namespace torvik::InputMenuTray
