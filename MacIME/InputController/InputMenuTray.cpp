#include "MacIME/InputController/InputMenuTray.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "Foundation/Logger.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/FocusKeepingMenu.h"

namespace torvik::InputMenuTray {
namespace {

using platform::Public;

constexpr const char* kFcitxName = "org.fcitx.Fcitx5";
// A KDE panel's input-method indicator; fcitx5 hands its status area to it while it is there.
constexpr const char* kKdePanelName = "org.kde.impanel";
// The host of tray icons on desktops that take them over the bus.
constexpr const char* kTrayWatcherName = "org.kde.StatusNotifierWatcher";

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

// The process's tray icon and its menu, kept until exit like the process's other windows.
struct Tray {
  QMenu* menu = nullptr;
  QSystemTrayIcon* icon = nullptr;
  QDBusServiceWatcher* watcher = nullptr;
  QTimer* recheck = nullptr;
  bool started = false;
  bool decided = false;
};

Tray& tray() {
  static Tray instance;
  return instance;
}

void fillTrayMenu() {
  auto controller = TorvikInputController::active();
  fill(*tray().menu, controller ? controller->menu() : TorvikInputController::currentMenu(),
       [](const imk::MenuItem& item) {
         TorvikInputController::runMenuAction(item, TorvikInputController::active().get());
       });
}

void decide(const std::optional<std::string>& fcitxUI) {
  auto& t = tray();
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  const bool wanted = wantsOwnIcon(fcitxUI, available);
  if (t.decided && wanted == t.icon->isVisible()) return;
  t.decided = true;
  t.icon->setVisible(wanted);
  if (wanted) {
    macLog().info("托盘：显示输入法自己的图标（fcitx5 界面：{}）",
                  Public(fcitxUI.value_or("不在总线上")));
  } else {
    macLog().info("托盘：不显示输入法自己的图标（fcitx5 界面：{}，系统托盘：{}）",
                  Public(fcitxUI.value_or("不在总线上")), Public(available));
  }
}

// Asks fcitx5 which user interface it runs, without waiting; decides when it answers.
void askFcitx() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    decide(std::nullopt);
    return;
  }
  const auto call = QDBusMessage::createMethodCall(kFcitxName, QStringLiteral("/controller"),
                                                   QStringLiteral("org.fcitx.Fcitx.Controller1"),
                                                   QStringLiteral("CurrentUI"));
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), tray().menu);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     QDBusPendingReply<QString> reply = *finished;
                     if (reply.isError()) {
                       decide(std::nullopt);
                     } else {
                       decide(reply.value().toStdString());
                     }
                   });
}

}  // namespace

bool wantsOwnIcon(const std::optional<std::string>& fcitxUI, bool trayAvailable) {
  if (!trayAvailable) return false;
  if (!fcitxUI) return true;
  // classicui draws its own tray icon where there is a tray; kimpanel is the KDE panel's.
  return *fcitxUI != "classicui" && *fcitxUI != "kimpanel";
}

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

void popUpBy(QWidget& window, int x, const std::vector<imk::MenuItem>& items,
             std::function<void(const imk::MenuItem&)> choose) {
  const QRect frame = window.frameGeometry();
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect visible = screen ? screen->availableGeometry() : frame;
  const QSize size = FocusKeepingMenu::sizeOf(items, visible.height());
  const int left =
      std::max(visible.left(), std::min(visible.right() + 1 - size.width(), frame.left() + x));
  const int below = frame.bottom() + 1 + 2;
  const int top =
      below + size.height() <= visible.bottom() + 1 ? below : frame.top() - 2 - size.height();
  // Over the bar, which stays on top of ordinary windows, until the menu closes.
  window.raise();
  // A QMenu would take the keyboard, and with it the composition the bar belongs to.
  FocusKeepingMenu::popUp(items, QPoint(left, top), std::move(choose));
}

bool start() {
  auto& t = tray();
  if (t.started) return t.icon != nullptr;
  t.started = true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  t.menu = new QMenu();
  t.icon = new QSystemTrayIcon(trayIcon());
  t.icon->setToolTip(QStringLiteral("TorvikIME"));
  t.icon->setContextMenu(t.menu);
  QObject::connect(t.menu, &QMenu::aboutToShow, t.menu, [] { fillTrayMenu(); });

  // fcitx5 changes where it shows its status area when a KDE panel or a tray host comes or goes;
  // asked again a moment later, once it has switched.
  t.recheck = new QTimer(t.menu);
  t.recheck->setSingleShot(true);
  t.recheck->setInterval(500);
  QObject::connect(t.recheck, &QTimer::timeout, t.menu, [] { askFcitx(); });
  t.watcher =
      new QDBusServiceWatcher(QString::fromLatin1(kFcitxName), QDBusConnection::sessionBus(),
                              QDBusServiceWatcher::WatchForOwnerChange, t.menu);
  t.watcher->addWatchedService(QString::fromLatin1(kKdePanelName));
  t.watcher->addWatchedService(QString::fromLatin1(kTrayWatcherName));
  QObject::connect(t.watcher, &QDBusServiceWatcher::serviceOwnerChanged, t.menu,
                   [] { tray().recheck->start(); });
  askFcitx();
  L10n::addObserver([](const std::string&) { refresh(); });
  return true;
}

bool shown() { return tray().icon && tray().icon->isVisible(); }

void refresh() {
  if (tray().menu && tray().menu->isVisible()) fillTrayMenu();
}

}  // namespace torvik::InputMenuTray
