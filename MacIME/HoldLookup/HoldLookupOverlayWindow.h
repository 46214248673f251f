#pragma once

#include <memory>

#include "MacIME/HoldLookup/HoldLookup.h"

namespace torvik {

// The overlay on an X11 desktop. An input-only window over the whole screen takes the pointer
// (moves, the left button, the cursor shape) without hiding anything; the marks go into a window
// of their own that lets the pointer through. With a compositor (_NET_WM_CM_S0 owned) that window
// is translucent and highlights are tinted; without one it is shaped to the marks alone, which
// are drawn opaque, and highlights become outlines so the words under them stay readable.
//
// Null when the display cannot be opened. Main thread, with a QApplication.
[[nodiscard]] std::unique_ptr<HoldLookupOverlay> makeX11HoldLookupOverlay(HoldLookupView& view);

}  // namespace torvik
