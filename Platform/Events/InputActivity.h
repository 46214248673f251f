#pragma once

#include <memory>

namespace torvik::platform {

// What the user did with the keyboard and mouse lately, anywhere on the desktop: the input
// method's modifier taps count as lone taps only when nothing else was pressed meanwhile.
//
// Times are seconds on the monotonic clock (CLOCK_MONOTONIC). This base class knows of no
// activity (nothing pressed, ever); a desktop backend derives from it. Every member is safe from
// any thread.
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

  // True when a key, mouse button or scroll-wheel event happened within the last `seconds`
  // (0.02 s added for the event that ends the tap itself).
  [[nodiscard]] bool somethingPressed(double seconds) const {
    return secondsSinceLastPress() <= seconds + 0.02;
  }
};

}  // namespace torvik::platform
