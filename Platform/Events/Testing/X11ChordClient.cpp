#include "Events/Testing/X11ChordClient.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace torvik::platform {

X11ChordClient::X11ChordClient(const char* display) : display_(XOpenDisplay(display)) {}

X11ChordClient::~X11ChordClient() {
  if (display_) XCloseDisplay(display_);
}

void X11ChordClient::grab(uint32_t keysym, uint32_t modifiers) {
  if (!display_) return;
  XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_),
           False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
}

void X11ChordClient::ungrab(uint32_t keysym, uint32_t modifiers) {
  if (!display_) return;
  XUngrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_));
  XSync(display_, False);
}

void X11ChordClient::press(const std::vector<uint32_t>& keysyms) {
  if (!display_) return;
  for (const uint32_t k : keysyms) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), True, 0);
  }
  for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *k), False, 0);
  }
  XSync(display_, False);
}

}  // namespace torvik::platform
