#include "Events/X11InputActivity.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <set>

#include "Foundation/Logger.h"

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
  // The DesktopEvent modifier bit of each key bound to Shift, Control, Mod1 (Alt) or Mod4 (Super).
  std::map<unsigned, uint32_t> modifierBits;
  bool hasXFixes = false;
  // Thread state: the modifiers held, and the last left press for the click count.
  uint32_t heldModifiers = 0;
  std::map<unsigned, uint32_t> heldKeys;
  Point lastDownPoint;
  double lastDownTime = -1e300;
  int lastDownCount = 0;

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
  // Version 2.1 and later deliver raw events to the root window during other clients' grabs too;
  // under 2.0 the release that ends a press into an application (which holds the implicit grab)
  // never arrives.
  int major = 2, minor = 2;
  if (XIQueryVersion(connection->display, &major, &minor) != Success) {
    log.error("the display has no XInput 2 (version {}.{})", Public(major), Public(minor));
    return nullptr;
  }

  // The keys bound to a modifier, so their presses are not counted as presses.
  if (XModifierKeymap* map = XGetModifierMapping(connection->display)) {
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
      const unsigned code = map->modifiermap[i];
      if (code == 0) continue;
      connection->modifierKeycodes.insert(code);
      // Rows of the map: Shift, Lock, Control, Mod1 … Mod5.
      static constexpr uint32_t kRowBits[8] = {DesktopEvent::shift, 0, DesktopEvent::control,
                                               DesktopEvent::alt,   0, 0,
                                               DesktopEvent::super, 0};
      if (const uint32_t bit = kRowBits[i / map->max_keypermod])
        connection->modifierBits[code] = bit;
    }
    XFreeModifiermap(map);
  }

  unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask, XI_RawKeyPress);
  XISetMask(mask, XI_RawKeyRelease);
  XISetMask(mask, XI_RawButtonPress);
  XISetMask(mask, XI_RawButtonRelease);
  XIEventMask eventMask{XIAllMasterDevices, sizeof mask, mask};
  XISelectEvents(connection->display, DefaultRootWindow(connection->display), &eventMask, 1);
  XFlush(connection->display);
  int fixesEvent = 0, fixesError = 0;
  connection->hasXFixes = XFixesQueryExtension(connection->display, &fixesEvent, &fixesError);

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

void X11InputActivity::setEventListener(std::function<void(const DesktopEvent&)> listener) {
  std::lock_guard lock(listenerMutex_);
  listener_ = std::move(listener);
}

uint64_t X11InputActivity::addEventListener(std::function<void(const DesktopEvent&)> listener) {
  std::lock_guard lock(listenerMutex_);
  const uint64_t token = nextToken_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void X11InputActivity::removeEventListener(uint64_t token) {
  std::lock_guard lock(listenerMutex_);
  listeners_.erase(token);
}

void X11InputActivity::deliver(DesktopEvent event) {
  std::lock_guard lock(listenerMutex_);
  if (!listener_ && listeners_.empty()) return;
  Display* display = connection_->display;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y,
                    &mask)) {
    event.location = {static_cast<double>(rootX), static_cast<double>(rootY)};
    event.window = child;
  }
  event.modifiers = connection_->heldModifiers;
  if (event.kind == DesktopEvent::Kind::leftMouseUp && connection_->hasXFixes) {
    if (XFixesCursorImage* cursor = XFixesGetCursorImage(display)) {
      if (cursor->name) event.cursorName = cursor->name;
      XFree(cursor);
    }
  }
  if (listener_) listener_(event);
  for (const auto& [token, listener] : listeners_) listener(event);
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
        case XI_RawKeyPress: {
          const auto code = static_cast<unsigned>(raw->detail);
          if (auto bit = connection_->modifierBits.find(code);
              bit != connection_->modifierBits.end()) {
            connection_->heldKeys[code] = bit->second;
            connection_->heldModifiers |= bit->second;
            deliver({.kind = DesktopEvent::Kind::flagsChanged});
          }
          if (!connection_->modifierKeycodes.contains(code)) {
            lastPress_ = now;
            DesktopEvent key{.kind = DesktopEvent::Kind::keyDown};
            key.keysym = static_cast<uint32_t>(XkbKeycodeToKeysym(display, code, 0, 0));
            deliver(std::move(key));
          }
          break;
        }
        case XI_RawKeyRelease: {
          const auto code = static_cast<unsigned>(raw->detail);
          if (connection_->heldKeys.erase(code) > 0) {
            uint32_t held = 0;
            for (const auto& [key, bit] : connection_->heldKeys) held |= bit;
            connection_->heldModifiers = held;
            deliver({.kind = DesktopEvent::Kind::flagsChanged});
          }
          break;
        }
        case XI_RawButtonPress:
          lastPress_ = now;
          if (raw->detail == 1) {
            lastLeftDown_ = now;
            DesktopEvent down{.kind = DesktopEvent::Kind::leftMouseDown};
            Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x,
                          &y, &mask);
            const Point point{static_cast<double>(rootX), static_cast<double>(rootY)};
            connection_->lastDownCount =
                nextClickCount(connection_->lastDownPoint, connection_->lastDownTime,
                               connection_->lastDownCount, point, now);
            connection_->lastDownPoint = point;
            connection_->lastDownTime = now;
            down.clickCount = connection_->lastDownCount;
            deliver(std::move(down));
          } else if (raw->detail == 2 || raw->detail == 3 || raw->detail >= 8) {
            deliver({.kind = DesktopEvent::Kind::otherMouseDown});
          }
          // Wheel "buttons" (4 to 7) are released at once; only real buttons are held.
          if (raw->detail >= 1 && raw->detail <= 31 && (raw->detail < 4 || raw->detail > 7)) {
            buttonsDown_ |= 1u << raw->detail;
          }
          break;
        case XI_RawButtonRelease:
          if (raw->detail >= 1 && raw->detail <= 31) buttonsDown_ &= ~(1u << raw->detail);
          if (raw->detail == 1) {
            deliver({.kind = DesktopEvent::Kind::leftMouseUp,
                     .clickCount = connection_->lastDownCount});
          }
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
