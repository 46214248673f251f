#pragma once

#include <QPoint>
#include <QSize>
#include <functional>
#include <string_view>
#include <vector>

#include "InputMethodKit/MenuItem.h"

class QWidget;

namespace torvik::FocusKeepingMenu {

// A pop-up menu that leaves the keyboard focus with the field the user is typing in. A QMenu
// grabs the keyboard on X11, and the field then reports that it lost its focus: the input method
// ends the composition as typed, and the user's letters go in unconverted. This menu's windows
// never take the focus; it closes on a choice, on a press anywhere outside it, and through
// close(). It has no keyboard navigation, since the keys stay with the field.
//
// Items are shown as InputMenuTray::fill() shows them in a QMenu: separators, disabled headings,
// check marks, and submenus that open to the side when the pointer rests on their item.
//
// Threads: main thread, with a QApplication. One menu at a time: a new one closes the last.

// Shows `items` with its top-left corner at `topLeft` (Qt's global coordinates), moved onto the
// screen there. Choosing an item that can be chosen closes the menu and then calls `choose`.
void popUp(const std::vector<imk::MenuItem>& items, QPoint topLeft,
           std::function<void(const imk::MenuItem&)> choose);
// The size the menu of `items` takes on a screen `maxHeight` tall, to place it before it is
// shown. A menu taller than that goes on in further columns.
[[nodiscard]] QSize sizeOf(const std::vector<imk::MenuItem>& items, int maxHeight);
// Closes the menu without a choice; nothing when none is open.
void close();
[[nodiscard]] bool isOpen();
// The open menu's window, without its submenus; null when none is open.
[[nodiscard]] QWidget* window();
// Chooses the open menu's item `id` (submenus included) as a click on it would; false when no
// such item can be chosen.
bool choose(std::string_view id);

}  // namespace torvik::FocusKeepingMenu
