#include "Events/X11InputActivity.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
// After Xlib: the wire format of the events RECORD hands over.
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "Foundation/Logger.h"

namespace torvik::platform {
namespace {

double monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// How long a button's raw event waits for RECORD's copy of it, which comes on another connection
// and so may come a little later.
constexpr double kRecordWait = 0.05;
// Copies kept for raw events still to come; older ones are dropped.
constexpr size_t kRecordedLimit = 256;

void onRecorded(XPointer closure, XRecordInterceptData* data) {
  auto* recorded = reinterpret_cast<std::deque<RecordedButton>*>(closure);
  if (data->category == XRecordFromServer && data->data) {
    // data_len counts 4-byte units.
    const auto button = parseRecordedButton({data->data, size_t{data->data_len} * 4});
    if (button) {
      recorded->push_back(*button);
      if (recorded->size() > kRecordedLimit) recorded->pop_front();
    }
  }
  XRecordFreeData(data);
}

const Logger& eventsLog() {
  static const Logger log("events");
  return log;
}

}  // namespace

std::optional<RecordedButton> parseRecordedButton(std::span<const uint8_t> bytes) {
  xEvent event{};
  static_assert(sizeof event == 32, "the X protocol's events are 32 bytes");
  if (bytes.size() < sizeof event) return std::nullopt;
  std::copy_n(bytes.data(), sizeof event, reinterpret_cast<uint8_t*>(&event));
  // With the top bit set it was sent by a client (SendEvent): no press of a device.
  const int type = event.u.u.type;
  if (type != ButtonPress && type != ButtonRelease) return std::nullopt;
  return RecordedButton{.press = type == ButtonPress,
                        .button = event.u.u.detail,
                        .time = event.u.keyButtonPointer.time,
                        .point = {static_cast<double>(event.u.keyButtonPointer.rootX),
                                  static_cast<double>(event.u.keyButtonPointer.rootY)}};
}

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
  // The server's clock in seconds, carried over the wrap of its 32-bit milliseconds: clicks are
  // counted by when they happened, not by when they were read.
  std::optional<uint32_t> lastServerTime;
  double serverSeconds = 0;

  // RECORD's copies of the button events, read on `recordData`; none without the extension.
  // Raw events say which button went down but not where the pointer was then, and reading the
  // pointer afterwards finds where a fast gesture has moved on to; RECORD copies each button
  // event with the pointer's place at that moment. Only button events are recorded, never keys.
  Display* recordData = nullptr;
  XRecordContext recordContext = 0;
  std::deque<RecordedButton> recorded;

  ~Connection() {
    if (recordContext != 0) {
      XRecordDisableContext(display, recordContext);
      XRecordFreeContext(display, recordContext);
      XFlush(display);
    }
    if (recordData) XCloseDisplay(recordData);
    if (display) XCloseDisplay(display);
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }
};

// Starts RECORD's copies of the button events; without the extension (or when the server refuses
// the context) the pointer is read when each event is read, as it was.
void X11InputActivity::startRecording(const char* displayName) {
  Connection& c = *connection_;
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(c.display, &major, &minor)) {
    eventsLog().info("the display has no RECORD extension: a press's place is read afterwards");
    return;
  }
  XRecordRange* range = XRecordAllocRange();
  if (!range) return;
  range->device_events.first = ButtonPress;
  range->device_events.last = ButtonRelease;
  XRecordClientSpec clients = XRecordAllClients;
  c.recordContext = XRecordCreateContext(c.display, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(c.display, False);
  if (c.recordContext != 0) c.recordData = XOpenDisplay(displayName);
  if (c.recordData && XRecordEnableContextAsync(c.recordData, c.recordContext, onRecorded,
                                                reinterpret_cast<XPointer>(&c.recorded))) {
    return;
  }
  eventsLog().info("RECORD gave no context: a press's place is read afterwards");
  if (c.recordData) XCloseDisplay(c.recordData);
  c.recordData = nullptr;
  if (c.recordContext != 0) XRecordFreeContext(c.display, c.recordContext);
  c.recordContext = 0;
}

std::unique_ptr<X11InputActivity> X11InputActivity::open(const char* displayName) {
  const Logger& log = eventsLog();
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
  return std::unique_ptr<X11InputActivity>(
      new X11InputActivity(std::move(connection), displayName));
}

X11InputActivity::X11InputActivity(std::unique_ptr<Connection> connection, const char* displayName)
    : connection_(std::move(connection)),
      lastPress_(-std::numeric_limits<double>::infinity()),
      lastLeftDown_(-std::numeric_limits<double>::infinity()) {
  startRecording(displayName);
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

void X11InputActivity::deliver(DesktopEvent event, std::optional<Point> at) {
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
  if (at) event.location = *at;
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

std::optional<Point> X11InputActivity::recordedPoint(bool press, unsigned button, uint32_t time) {
  Connection& c = *connection_;
  if (!c.recordData) return std::nullopt;
  const double deadline = monotonicNow() + kRecordWait;
  for (;;) {
    XRecordProcessReplies(c.recordData);
    // Both connections see the events in the server's order, so copies before the match belong
    // to events already read (or to buttons nobody asks about).
    const auto match = std::find_if(c.recorded.begin(), c.recorded.end(), [&](const auto& r) {
      return r.press == press && r.button == button && r.time == time;
    });
    if (match != c.recorded.end()) {
      const Point point = match->point;
      c.recorded.erase(c.recorded.begin(), match + 1);
      return point;
    }
    const double left = deadline - monotonicNow();
    if (left <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(c.recordData), POLLIN, 0};
    ::poll(&fd, 1, std::max(1, static_cast<int>(left * 1000)));
  }
}

void X11InputActivity::run() {
  Display* display = connection_->display;
  pollfd fds[3] = {
      {ConnectionNumber(display), POLLIN, 0},
      {connection_->wakeRead, POLLIN, 0},
      // A negative descriptor is skipped.
      {connection_->recordData ? ConnectionNumber(connection_->recordData) : -1, POLLIN, 0}};
  while (!stopping_) {
    // Copies of buttons nobody waits for must not pile up unread on the connection.
    if (connection_->recordData) XRecordProcessReplies(connection_->recordData);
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
            const auto recorded = recordedPoint(true, 1, static_cast<uint32_t>(raw->time));
            Point point;
            if (recorded) {
              point = *recorded;
            } else {
              Window root = 0, child = 0;
              int rootX = 0, rootY = 0, x = 0, y = 0;
              unsigned mask = 0;
              XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x,
                            &y, &mask);
              point = {static_cast<double>(rootX), static_cast<double>(rootY)};
            }
            const double when = serverSeconds(static_cast<uint32_t>(raw->time));
            connection_->lastDownCount =
                nextClickCount(connection_->lastDownPoint, connection_->lastDownTime,
                               connection_->lastDownCount, point, when);
            connection_->lastDownPoint = point;
            connection_->lastDownTime = when;
            down.clickCount = connection_->lastDownCount;
            deliver(std::move(down), point);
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
            deliver(
                {.kind = DesktopEvent::Kind::leftMouseUp, .clickCount = connection_->lastDownCount},
                recordedPoint(false, 1, static_cast<uint32_t>(raw->time)));
          }
          break;
        default:
          break;
      }
      XFreeEventData(display, cookie);
    }
    if (::poll(fds, 3, 1000) < 0 && errno != EINTR) break;
  }
}

double X11InputActivity::serverSeconds(uint32_t time) {
  Connection& c = *connection_;
  // Unsigned, so the difference is right across the wrap after 49 days.
  if (c.lastServerTime) c.serverSeconds += static_cast<uint32_t>(time - *c.lastServerTime) / 1000.0;
  c.lastServerTime = time;
  return c.serverSeconds;
}

}  // namespace torvik::platform
