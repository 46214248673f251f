#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "InputMethodKit/KeyEvent.h"

namespace torvik::imk {

// One key event as an X11 input-method frontend reports it: the keysym after the keyboard layout,
// the X modifier state before the event (core protocol masks), and the text the key types.
struct X11Key {
  uint32_t keysym = 0;
  uint32_t state = 0;
  bool isRelease = false;
  std::string text;      // UTF-8 of the keysym with the modifiers applied; may be empty
  double timestamp = 0;  // seconds on CLOCK_MONOTONIC when the frontend received it
  bool isRepeat = false;
};

// X modifier masks (core protocol) and the keysyms the translation knows by name.
namespace X11 {
inline constexpr uint32_t shiftMask = 1 << 0;
inline constexpr uint32_t lockMask = 1 << 1;
inline constexpr uint32_t controlMask = 1 << 2;
inline constexpr uint32_t mod1Mask = 1 << 3;  // Alt
inline constexpr uint32_t mod4Mask = 1 << 6;  // Super
}  // namespace X11

// Which X modifier stands for Option and which for Command. Command is Super by default; since
// desktops often take a lone Super tap for themselves, the input method lets the user move it.
struct ModifierMapping {
  uint32_t optionMask = X11::mod1Mask;
  uint32_t commandMask = X11::mod4Mask;
  friend bool operator==(const ModifierMapping&, const ModifierMapping&) = default;
};

// The modifier flags an X state stands for.
[[nodiscard]] uint64_t modifierFlags(uint32_t state, const ModifierMapping& mapping);

// The key code of a keysym, KeyCode::none when it has none.
[[nodiscard]] uint16_t keyCodeForKeysym(uint32_t keysym);

// The event the controller sees for an X key event, or nothing for an event it never sees (the
// release of an ordinary key, the release of Caps Lock, a keysym with no key code and no text).
// A press or release of Shift, Control, Alt/Meta or Super becomes a flagsChanged event with the
// flags after the change; a press of Caps Lock becomes a flagsChanged event with Caps Lock
// toggled. Pure; safe from any thread.
[[nodiscard]] std::optional<KeyEvent> translateX11Key(const X11Key& key,
                                                      const ModifierMapping& mapping = {});

}  // namespace torvik::imk
