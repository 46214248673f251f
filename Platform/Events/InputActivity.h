#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Geometry.h"

namespace torvik::platform {

// What the user did with the keyboard and mouse lately, anywhere on the desktop: the input
// method's modifier taps count as lone taps only when nothing else was pressed meanwhile.
//
// Times are seconds on the monotonic clock (CLOCK_MONOTONIC). This base class knows of no
// activity (nothing pressed, ever); a desktop backend derives from it. Every member is safe from
// any thread.
// One press or release the desktop saw, whichever window it went to.
struct DesktopEvent {
  // otherMouseDown: a press of the right, middle or a further button (not the wheel).
  enum class Kind { flagsChanged, leftMouseDown, leftMouseUp, keyDown, otherMouseDown };
  // The modifiers held, as bits of their own (not the X11 mask).
  enum Modifier : uint32_t { shift = 1, control = 2, alt = 4, super = 8 };
  // The keysyms the desktop's watchers look for (X11's values).
  static constexpr uint32_t keyA = 0x61, keyB = 0x62, keyC = 0x63, keyEscape = 0xff1b;

  Kind kind = Kind::keyDown;
  // The pointer, in root-window pixels (y down): where a left press or release happened when the
  // backend knows it, else where the pointer was when the event was read.
  Point location{};
  // Left button presses: 1 for a single click, 2 for a double click …; the release repeats the
  // count of its press.
  int clickCount = 0;
  // keyDown: the key's unshifted keysym (XK_a, XK_Escape …).
  uint32_t keysym = 0;
  uint32_t modifiers = 0;
  // leftMouseUp: the name of the pointer's cursor image ("xterm", "hand2" …; empty when the
  // application set an unnamed cursor).
  std::string cursorName{};
  // The top-level window under the pointer when the event was read (a child of the root
  // window); 0 when none.
  uint64_t window = 0;
  friend bool operator==(const DesktopEvent&, const DesktopEvent&) = default;
};

// The click count of a left press at `point` and `time` (seconds), after a press at `previous`
// and `previousTime` that counted `previousCount`: one more when it comes within 0.4 s and 4
// pixels of the previous one, otherwise 1. Pure.
[[nodiscard]] int nextClickCount(Point previous, double previousTime, int previousCount,
                                 Point point, double time);

class InputActivity {
 public:
  virtual ~InputActivity() = default;

  // The process's instance; the inert base until a backend installs itself (null restores it).
  [[nodiscard]] static InputActivity& shared();
  static void setShared(std::shared_ptr<InputActivity> activity);

  // Seconds since the last key press of a key that is not a modifier, mouse button press or
  // scroll-wheel event; infinity when none was seen.
  [[nodiscard]] virtual double secondsSinceLastPress() const;
  // Whether any mouse button is held now.
  [[nodiscard]] virtual bool mouseButtonsDown() const { return false; }
  // When the left mouse button was last pressed, on the monotonic clock; minus infinity when
  // never.
  [[nodiscard]] virtual double lastLeftMouseDown() const;

  // Sets the function that hears every DesktopEvent, on the backend's own thread (null: none);
  // the base class has no events to give.
  virtual void setEventListener(std::function<void(const DesktopEvent&)> listener) {
    static_cast<void>(listener);
  }
  // Adds a further listener beside the one setEventListener() sets, on the same thread; returns
  // a token for removeEventListener() (0 from the base class, which has no events to give).
  virtual uint64_t addEventListener(std::function<void(const DesktopEvent&)> listener) {
    static_cast<void>(listener);
    return 0;
  }
  virtual void removeEventListener(uint64_t token) { static_cast<void>(token); }

  // True when a key, mouse button or scroll-wheel event happened within the last `seconds`
  // (0.02 s added for the event that ends the tap itself).
  [[nodiscard]] bool somethingPressed(double seconds) const {
    return secondsSinceLastPress() <= seconds + 0.02;
  }
};

}  // namespace torvik::platform
