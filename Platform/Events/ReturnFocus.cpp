#include "Events/ReturnFocus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace torvik::platform::ReturnFocus {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The values of a 32-bit window property (as longs, as Xlib hands them).
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && format == 32 && actualType == type) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

bool sameUser(pid_t pid) {
  if (pid <= 0) return false;
  struct stat info {};
  const std::string path = "/proc/" + std::to_string(pid);
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

bool activate(pid_t pid) {
  if (!sameUser(pid)) return false;
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* d = display.get();
  const Window root = DefaultRootWindow(d);
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  // The topmost window of the process is the one the user was last in.
  const auto windows = cardinals(d, root, clientList, XA_WINDOW);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    const auto pids = cardinals(d, *it, wmPid, XA_CARDINAL);
    if (pids.empty() || static_cast<pid_t>(pids.front()) != pid) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *it;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    // Source 2: asked for by the user, who just closed the Ask window.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
    return true;
  }
  return false;
}

}  // namespace torvik::platform::ReturnFocus
