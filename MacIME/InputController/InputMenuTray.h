#pragma once

#include <functional>
#include <vector>

#include "InputMethodKit/MenuItem.h"

class QMenu;

namespace torvik {

// The input menu in the desktop's system tray: an icon whose menu is built afresh from the
// active controller's menu each time it opens, and whose items run through that controller's
// dispatcher. Where the desktop has no tray (a bare X server, a test), there is no icon; the menu
// model does not depend on one.
//
// Threads: main thread, with a QApplication.
namespace InputMenuTray {

// Shows the tray icon when the desktop has a system tray; once per process, later calls do
// nothing. Returns whether an icon is shown.
bool start();

// Fills `menu` (emptied first) with `items`: separators, submenus, check marks and enabled
// states as the items say. Choosing an item that can be chosen calls `choose` with it.
void fill(QMenu& menu, const std::vector<imk::MenuItem>& items,
          std::function<void(const imk::MenuItem&)> choose);

}  // namespace InputMenuTray

}  // namespace torvik
