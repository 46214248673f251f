#include "HotKey/GlobalHotKey.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <map>

// After Qt: Xlib defines macros (Bool, Status) that Qt's headers use as names.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace torvik::platform {
namespace {

// Caps Lock and Num Lock (Mod2 on every common keymap): each combination is grabbed.
constexpr std::array<unsigned, 4> kLockMasks = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

struct Registration {
  int keycode;
  uint32_t modifiers;
  GlobalHotKey::Action action;
};

// The one connection every grab uses, opened on first use, with its registry by id.
struct Connection {
  Display* display = nullptr;
  std::unique_ptr<QSocketNotifier> notifier;
  std::map<uint32_t, Registration> registry;
  uint32_t nextID = 1;
};

Connection& connection() {
  static Connection c;
  return c;
}

bool gAccessDenied = false;
int onGrabError(Display*, XErrorEvent* event) {
  if (event->error_code == BadAccess) gAccessDenied = true;
  return 0;
}

void dispatchPending() {
  Connection& c = connection();
  if (!c.display) return;
  while (XPending(c.display) > 0) {
    XEvent event;
    XNextEvent(c.display, &event);
    if (event.type != KeyPress) continue;
    const unsigned state = event.xkey.state & ~(LockMask | Mod2Mask);
    for (const auto& [id, r] : c.registry) {
      if (static_cast<unsigned>(r.keycode) == event.xkey.keycode && state == r.modifiers) {
        // Posted, so the action never runs inside the reading of the connection.
        QTimer::singleShot(0, [action = r.action] { action(); });
      }
    }
  }
}

Display* display() {
  Connection& c = connection();
  if (c.display) return c.display;
  c.display = XOpenDisplay(nullptr);
  if (!c.display) return nullptr;
  c.notifier =
      std::make_unique<QSocketNotifier>(ConnectionNumber(c.display), QSocketNotifier::Read);
  QObject::connect(c.notifier.get(), &QSocketNotifier::activated, [] { dispatchPending(); });
  return c.display;
}

// Grabs (or releases) the chord under every lock combination; false when the server refused.
bool grab(Display* d, int keycode, uint32_t modifiers, bool on) {
  const Window root = DefaultRootWindow(d);
  XSync(d, False);
  gAccessDenied = false;
  auto* previous = XSetErrorHandler(&onGrabError);
  for (const unsigned lock : kLockMasks) {
    if (on) {
      XGrabKey(d, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(d, keycode, modifiers | lock, root);
    }
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  const bool denied = gAccessDenied;
  // The errors were read with the replies; events that came with them wait in the queue.
  QTimer::singleShot(0, [] { dispatchPending(); });
  return !denied;
}

}  // namespace

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(uint32_t keysym, uint32_t modifiers,
                                                 Action action) {
  Connection& c = connection();
  const uint32_t id = c.nextID++;
  Display* d = display();
  if (!d || !action) return nullptr;
  const int keycode = XKeysymToKeycode(d, keysym);
  if (keycode == 0) return nullptr;
  if (!grab(d, keycode, modifiers, true)) {
    // Whatever part of the chord was grabbed before the refusal is given back.
    grab(d, keycode, modifiers, false);
    return nullptr;
  }
  c.registry[id] = {keycode, modifiers, std::move(action)};
  return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(id, keycode, modifiers));
}

GlobalHotKey::~GlobalHotKey() {
  Connection& c = connection();
  c.registry.erase(id_);
  if (!c.display) return;
  grab(c.display, keycode_, modifiers_, false);
  // With no chord left the connection goes too: left open, the end of its X server would end
  // the process (Xlib's fatal I/O error) when the notifier next reads it.
  if (c.registry.empty()) {
    c.notifier.reset();
    XCloseDisplay(c.display);
    c.display = nullptr;
  }
}

}  // namespace torvik::platform
