#pragma once

#include <cstdint>
#include <string>

namespace torvik::imk {

// One keyboard event as the input controller sees it. Key codes and modifier bits follow the
// virtual key codes and flag bits of the desktop the controller logic was designed on, so the
// routing tables read the same everywhere; a frontend maps its own codes onto them in one place
// (X11Keys.h for X keysyms).
struct KeyEvent {
  enum class Type : int {
    keyDown = 10,
    flagsChanged = 12,
  };

  Type type = Type::keyDown;
  // The physical key (KeyCode below); 0xFFFF when the key has no code here.
  uint16_t keyCode = 0xFFFF;
  // The modifier bits held (ModifierFlag below). For flagsChanged, the state after the change.
  uint64_t modifierFlags = 0;
  // The text the key types with its modifiers applied (UTF-8); empty when it types none.
  std::string characters;
  // The text the key types without Shift, Control, Option or Command.
  std::string charactersIgnoringModifiers;
  // When the frontend received the key, in seconds on the monotonic clock (CLOCK_MONOTONIC), so
  // the time it spent waiting for the controller can be measured.
  double timestamp = 0;
  // The key is held down and repeating.
  bool isRepeat = false;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The event mask a controller reports from recognizedEvents(): key down and modifier changes.
inline constexpr uint64_t kEventMaskKeyDown = uint64_t{1} << 10;
inline constexpr uint64_t kEventMaskFlagsChanged = uint64_t{1} << 12;

namespace ModifierFlag {
inline constexpr uint64_t capsLock = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t numericPad = 0x200000;
inline constexpr uint64_t function = 0x800000;
}  // namespace ModifierFlag

namespace KeyCode {
inline constexpr uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9;
inline constexpr uint16_t b = 11, q = 12, w = 13, e = 14, r = 15, y = 16, t = 17;
inline constexpr uint16_t digit1 = 18, digit2 = 19, digit3 = 20, digit4 = 21, digit6 = 22,
                          digit5 = 23, equal = 24, digit9 = 25, digit7 = 26, minus = 27,
                          digit8 = 28, digit0 = 29, rightBracket = 30;
inline constexpr uint16_t o = 31, u = 32, leftBracket = 33, i = 34, p = 35;
inline constexpr uint16_t returnKey = 36, l = 37, j = 38, quote = 39, k = 40, semicolon = 41,
                          backslash = 42, comma = 43, slash = 44, n = 45, m = 46, period = 47;
inline constexpr uint16_t tab = 48, space = 49, grave = 50, deleteKey = 51, escape = 53;
inline constexpr uint16_t command = 55, shift = 56, capsLock = 57, option = 58, control = 59,
                          rightCommand = 54, rightShift = 60, rightOption = 61, rightControl = 62,
                          function = 63;
inline constexpr uint16_t keypadDecimal = 65, keypadMultiply = 67, keypadPlus = 69,
                          keypadClear = 71, keypadDivide = 75, keypadEnter = 76, keypadMinus = 78,
                          keypadEquals = 81, keypad0 = 82, keypad1 = 83, keypad2 = 84, keypad3 = 85,
                          keypad4 = 86, keypad5 = 87, keypad6 = 88, keypad7 = 89, keypad8 = 91,
                          keypad9 = 92;
inline constexpr uint16_t f5 = 96, f6 = 97, f7 = 98, f3 = 99, f8 = 100, f9 = 101, f11 = 103,
                          f13 = 105, f14 = 107, f10 = 109, f12 = 111, f15 = 113;
inline constexpr uint16_t home = 115, pageUp = 116, forwardDelete = 117, f4 = 118, end = 119,
                          f2 = 120, pageDown = 121, f1 = 122;
inline constexpr uint16_t left = 123, right = 124, down = 125, up = 126;
inline constexpr uint16_t none = 0xFFFF;
}  // namespace KeyCode

}  // namespace torvik::imk
