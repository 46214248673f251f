#include "Events/X11InputActivity.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <limits>

#include "Foundation/Logger.h"
#include <set>

namespace torvik::platform {
namespace {

double monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

struct X11InputActivity::Connection {
  Display* display = nullptr;
  int xiOpcode = 0;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::set<unsigned> modifierKeycodes;

  ~Connection() {
    if (display) XCloseDisplay(display);
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }
};

std::unique_ptr<X11InputActivity> X11InputActivity::open(const char* displayName) {
  static const Logger log("events");
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(displayName);
  if (!connection->display) {
    log.error("cannot open the display {}", Public(displayName ? displayName : "(default)"));
    return nullptr;
  }
  int event = 0, error = 0;
  if (!XQueryExtension(connection->display, "XInputExtension", &connection->xiOpcode, &event,
                       &error)) {
    log.error("the display has no XInput extension");
    return nullptr;
  }
  int major = 2, minor = 0;
  if (XIQueryVersion(connection->display, &major, &minor) != Success) {
    log.error("the display has no XInput 2 (version {}.{})", Public(major), Public(minor));
    return nullptr;
  }

  // The keys bound to a modifier, so their presses are not counted as presses.
  if (XModifierKeymap* map = XGetModifierMapping(connection->display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      if (map->modifiermap[i] != 0) connection->modifierKeycodes.insert(map->modifiermap[i]);
    }
    XFreeModifiermap(map);
  }

  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XISetMask(mask, XI_RawButtonPress);
  XISetMask(mask, XI_RawButtonRelease);
  XIEventMask eventMask{XIAllMasterDevices, sizeof mask, mask};
  XISelectEvents(connection->display, DefaultRootWindow(connection->display), &eventMask, 1);
  XFlush(connection->display);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  connection->wakeRead = pipeEnds[0];
  connection->wakeWrite = pipeEnds[1];
  return std::unique_ptr<X11InputActivity>(new X11InputActivity(std::move(connection)));
}

X11InputActivity::X11InputActivity(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)),
      lastPress_(-std::numeric_limits<double>::infinity()),
      lastLeftDown_(-std::numeric_limits<double>::infinity()) {
  thread_ = std::thread([this] { run(); });
}

X11InputActivity::~X11InputActivity() {
  stopping_ = true;
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(connection_->wakeWrite, &byte, 1);
  if (thread_.joinable()) thread_.join();
}

double X11InputActivity::secondsSinceLastPress() const {
  return monotonicNow() - lastPress_.load();
}

void X11InputActivity::run() {
  Display* display = connection_->display;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {connection_->wakeRead, POLLIN, 0}};
  while (!stopping_) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      XGenericEventCookie* cookie = &event.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != connection_->xiOpcode ||
          !XGetEventData(display, cookie)) {
        continue;
      }
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const double now = monotonicNow();
      switch (cookie->evtype) {
        case XI_RawKeyPress:
          if (!connection_->modifierKeycodes.contains(static_cast<unsigned>(raw->detail))) {
            lastPress_ = now;
          }
          break;
        case XI_RawButtonPress:
          lastPress_ = now;
          if (raw->detail == 1) lastLeftDown_ = now;
          // Wheel "buttons" (4 to 7) are released at once; only real buttons are held.
          if (raw->detail >= 1 && raw->detail <= 31 && (raw->detail < 4 || raw->detail > 7)) {
            buttonsDown_ |= 1u << raw->detail;
          }
          break;
        case XI_RawButtonRelease:
          if (raw->detail >= 1 && raw->detail <= 31) buttonsDown_ &= ~(1u << raw->detail);
          break;
        default:
          break;
      }
      XFreeEventData(display, cookie);
    }
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
  }
}

}  // namespace torvik::platform
