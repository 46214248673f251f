#include "Events/Testing/X11TestWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace torvik::platform {

struct X11TestWindow::Connection {
  Display* display = nullptr;
  Window window = 0;
};

X11TestWindow::X11TestWindow(const char* display, const char* instance, const char* className)
    : connection_(new Connection) {
  Display* d = connection_->display = XOpenDisplay(display);
  if (!d) return;
  const Window w = connection_->window =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
  XSetClassHint(d, w, &hint);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent event;;) {
    XNextEvent(d, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

X11TestWindow::~X11TestWindow() {
  if (connection_->display) XCloseDisplay(connection_->display);
  delete connection_;
}

std::vector<std::string> X11TestWindow::presses() {
  std::vector<std::string> keys;
  Display* d = connection_->display;
  if (!d) return keys;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != KeyPress) continue;
    const KeySym sym = XLookupKeysym(&event.xkey, 0);
    if (sym == XK_Control_L) continue;
    const char* name = XKeysymToString(sym);
    keys.push_back(std::string((event.xkey.state & ControlMask) ? "ctrl+" : "") +
                   (name ? name : "?"));
  }
  return keys;
}

}  // namespace torvik::platform
