#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "InputMethodKit/MenuItem.h"

class QMenu;
class QWidget;

namespace torvik {

// The input menu in the desktop's system tray: an icon whose menu is built afresh from the
// active controller's menu each time it opens, and whose items run through that controller's
// dispatcher. Where the desktop has no tray (a bare X server, a test), or where fcitx5 already
// shows the menu in its status area, there is no icon; the menu model does not depend on one.
// The same Qt presenter pops up the candidate bar's own menus.
//
// Threads: main thread, with a QApplication.
namespace InputMenuTray {

// One presence in the tray: where fcitx5 shows its status area (its own tray icon, or the
// input-method indicator of a KDE panel), the input method's menu is there and this icon would be
// a second one. `fcitxUI` is the user interface fcitx5 says it runs (CurrentUI), none when fcitx5
// is not on the bus; `trayAvailable` whether the desktop has a system tray.
[[nodiscard]] bool wantsOwnIcon(const std::optional<std::string>& fcitxUI, bool trayAvailable);

// Makes the tray icon and shows it when wantsOwnIcon() says so, asking fcitx5 again whenever it,
// a KDE panel or a tray host comes or goes; once per process, later calls do nothing. Returns
// false without a QApplication.
bool start();
// Whether the icon shows now.
[[nodiscard]] bool shown();

// Fills `menu` (emptied first) with `items`: separators, submenus, check marks and enabled
// states as the items say. Choosing an item that can be chosen calls `choose` with it.
void fill(QMenu& menu, const std::vector<imk::MenuItem>& items,
          std::function<void(const imk::MenuItem&)> choose);

// Pops `items` up as a menu of its own by `window` (the candidate bar's panel): its left edge at
// `x` pixels from the window's left edge, kept on the window's screen, under the window when the
// screen has room below it, else over it. The window is lifted above other panels meanwhile.
// The menu leaves the keyboard with the field (FocusKeepingMenu). Returns at once; choosing an
// item calls `choose` with it after the menu has closed.
void popUpBy(QWidget& window, int x, const std::vector<imk::MenuItem>& items,
             std::function<void(const imk::MenuItem&)> choose);

// Fills the tray's menu again if it is open, so a change of the interface language shows at
// once; a closed menu is filled when it next opens.
void refresh();

}  // namespace InputMenuTray

}  // namespace torvik
