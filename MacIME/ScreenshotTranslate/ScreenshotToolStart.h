#pragma once

namespace torvik {

// Start-up, after the screenshot bar: the watch for other programs' screenshot tools over the
// desktop (the window stacking, the pointer, the desktop's presses and chords); once. Without a
// display or a QApplication it starts nothing. Main thread.
void startScreenshotToolWatch();

}  // namespace torvik
