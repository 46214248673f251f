#pragma once

namespace torvik::platform {

// Before the QApplication of a run that shows no window (the render and developer modes): with
// no display to reach and no Qt platform asked for, such a run takes Qt's offscreen platform, so
// it can draw its pictures on a machine without a desktop instead of stopping at Qt's missing
// xcb plugin. Code that reaches X itself still finds no display and says so. True when it chose
// the offscreen platform. Call once, on the main thread, before any other thread starts.
bool useOffscreenWithoutDisplay();

}  // namespace torvik::platform
