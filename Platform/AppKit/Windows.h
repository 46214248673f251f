#pragma once

#include "Foundation/Geometry.h"

class QWidget;

namespace torvik::platform {

// Makes a top-level widget a popup panel of the desktop: a frameless tool window that stays on
// top, bypasses the window manager (so it is neither moved nor decorated), shows without
// activating and, unless `acceptsFocus`, never takes the keyboard focus from the application the
// user is typing in. Its background is translucent, so a view can paint rounded corners. Call
// before the widget is first shown. Main thread.
void makePopupPanelWindow(QWidget& window, bool acceptsFocus = false);

// How high a popup stays among the others, lowest first. Windows that bypass the window manager
// are stacked only in the order they were last raised, so the levels hold only as long as every
// popup is brought to the front with raisePopup().
enum class PopupLevel { popup, abovePopups };

// Sets the popup's level (a window never set is at `popup`). Main thread.
void setPopupLevel(QWidget& window, PopupLevel level);

// Brings the popup to the front of its level: raises it, then raises again every shown popup of
// a higher level, the lower levels first. Main thread.
void raisePopup(QWidget& window);

// The pointer's position in y-up desktop points. Main thread.
[[nodiscard]] Point globalMouseLocation();

// Whether the left mouse button is down, as the program's connection to the window system last
// saw it. Main thread.
[[nodiscard]] bool leftMouseButtonDown();

}  // namespace torvik::platform
