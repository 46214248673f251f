#include "InputMethodKit/X11Keys.h"

#include <array>
#include <cctype>
#include <string_view>

namespace torvik::imk {
namespace {

// Keysyms by name (X11's keysymdef.h values; the header itself is not needed here).
constexpr uint32_t kBackSpace = 0xff08, kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b,
                   kDelete = 0xffff, kHome = 0xff50, kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53,
                   kDown = 0xff54, kPageUp = 0xff55, kPageDown = 0xff56, kEnd = 0xff57,
                   kIsoLeftTab = 0xfe20;
constexpr uint32_t kKpEnter = 0xff8d, kKpMultiply = 0xffaa, kKpAdd = 0xffab, kKpSubtract = 0xffad,
                   kKpDecimal = 0xffae, kKpDivide = 0xffaf, kKp0 = 0xffb0, kKp9 = 0xffb9,
                   kKpEqual = 0xffbd;
constexpr uint32_t kF1 = 0xffbe, kF15 = 0xffcc;
constexpr uint32_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4,
                   kCapsLock = 0xffe5, kMetaL = 0xffe7, kMetaR = 0xffe8, kAltL = 0xffe9,
                   kAltR = 0xffea, kSuperL = 0xffeb, kSuperR = 0xffec, kHyperL = 0xffed,
                   kHyperR = 0xffee;

// The key that types each printable ASCII character, and whether Shift is part of it (US layout,
// the layout the key codes are named after).
struct AsciiKey {
  uint16_t code = KeyCode::none;
  bool shifted = false;
};

constexpr std::array<AsciiKey, 128> makeAsciiKeys() {
  std::array<AsciiKey, 128> keys{};
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
  constexpr uint16_t letterCodes[] = {
      KeyCode::a, KeyCode::b, KeyCode::c, KeyCode::d, KeyCode::e, KeyCode::f, KeyCode::g,
      KeyCode::h, KeyCode::i, KeyCode::j, KeyCode::k, KeyCode::l, KeyCode::m, KeyCode::n,
      KeyCode::o, KeyCode::p, KeyCode::q, KeyCode::r, KeyCode::s, KeyCode::t, KeyCode::u,
      KeyCode::v, KeyCode::w, KeyCode::x, KeyCode::y, KeyCode::z};
  for (size_t i = 0; i < letters.size(); ++i) {
    keys[static_cast<size_t>(letters[i])] = {letterCodes[i], false};
    keys[static_cast<size_t>(letters[i] - 'a' + 'A')] = {letterCodes[i], true};
  }
  constexpr std::string_view digits = "0123456789";
  constexpr std::string_view shiftedDigits = ")!@#$%^&*(";
  constexpr uint16_t digitCodes[] = {
      KeyCode::digit0, KeyCode::digit1, KeyCode::digit2, KeyCode::digit3, KeyCode::digit4,
      KeyCode::digit5, KeyCode::digit6, KeyCode::digit7, KeyCode::digit8, KeyCode::digit9};
  for (size_t i = 0; i < digits.size(); ++i) {
    keys[static_cast<size_t>(digits[i])] = {digitCodes[i], false};
    keys[static_cast<size_t>(shiftedDigits[i])] = {digitCodes[i], true};
  }
  struct Pair {
    char plain, shifted;
    uint16_t code;
  };
  constexpr Pair pairs[] = {{'-', '_', KeyCode::minus},       {'=', '+', KeyCode::equal},
                            {'[', '{', KeyCode::leftBracket}, {']', '}', KeyCode::rightBracket},
                            {'\\', '|', KeyCode::backslash},  {';', ':', KeyCode::semicolon},
                            {'\'', '"', KeyCode::quote},      {',', '<', KeyCode::comma},
                            {'.', '>', KeyCode::period},      {'/', '?', KeyCode::slash},
                            {'`', '~', KeyCode::grave}};
  for (const auto& pair : pairs) {
    keys[static_cast<size_t>(pair.plain)] = {pair.code, false};
    keys[static_cast<size_t>(pair.shifted)] = {pair.code, true};
  }
  keys[' '] = {KeyCode::space, false};
  return keys;
}

constexpr std::array<AsciiKey, 128> kAsciiKeys = makeAsciiKeys();

// The character a key's text starts with when it is one printable ASCII character.
std::optional<char> singleAscii(std::string_view text) {
  if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20 &&
      static_cast<unsigned char>(text[0]) < 0x7f) {
    return text[0];
  }
  return std::nullopt;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The text of keys that type no character: control characters for the editing keys and the
// private-use function-key characters (U+F700 block) for the rest, as the controller expects.
std::optional<std::string> specialText(uint32_t keysym) {
  switch (keysym) {
    case kReturn:
      return "\r";
    case kKpEnter:
      return "\x03";
    case kTab:
    case kIsoLeftTab:
      return "\t";
    case kBackSpace:
      return "\x7f";
    case kEscape:
      return "\x1b";
    case kUp:
      return utf8(0xF700);
    case kDown:
      return utf8(0xF701);
    case kLeft:
      return utf8(0xF702);
    case kRight:
      return utf8(0xF703);
    case kDelete:
      return utf8(0xF728);
    case kHome:
      return utf8(0xF729);
    case kEnd:
      return utf8(0xF72B);
    case kPageUp:
      return utf8(0xF72C);
    case kPageDown:
      return utf8(0xF72D);
    default:
      if (keysym >= kF1 && keysym <= kF15) return utf8(0xF704 + (keysym - kF1));
      return std::nullopt;
  }
}

// The X modifier mask a modifier key's own keysym sets; 0 for other keys.
uint32_t maskOfModifierKey(uint32_t keysym) {
  switch (keysym) {
    case kShiftL:
    case kShiftR:
      return X11::shiftMask;
    case kControlL:
    case kControlR:
      return X11::controlMask;
    case kAltL:
    case kAltR:
    case kMetaL:
    case kMetaR:
      return X11::mod1Mask;
    case kSuperL:
    case kSuperR:
    case kHyperL:
    case kHyperR:
      return X11::mod4Mask;
    default:
      return 0;
  }
}

uint16_t modifierKeyCode(uint32_t keysym, const ModifierMapping& mapping) {
  const uint32_t mask = maskOfModifierKey(keysym);
  const bool right = keysym == kShiftR || keysym == kControlR || keysym == kAltR ||
                     keysym == kMetaR || keysym == kSuperR || keysym == kHyperR;
  if (mask == X11::shiftMask) return right ? KeyCode::rightShift : KeyCode::shift;
  if (mask == X11::controlMask) return right ? KeyCode::rightControl : KeyCode::control;
  if (mask == mapping.commandMask) return right ? KeyCode::rightCommand : KeyCode::command;
  if (mask == mapping.optionMask) return right ? KeyCode::rightOption : KeyCode::option;
  return KeyCode::none;
}

}  // namespace

uint64_t modifierFlags(uint32_t state, const ModifierMapping& mapping) {
  uint64_t flags = 0;
  if (state & X11::shiftMask) flags |= ModifierFlag::shift;
  if (state & X11::lockMask) flags |= ModifierFlag::capsLock;
  if (state & X11::controlMask) flags |= ModifierFlag::control;
  if (mapping.optionMask != 0 && (state & mapping.optionMask)) flags |= ModifierFlag::option;
  if (mapping.commandMask != 0 && (state & mapping.commandMask)) flags |= ModifierFlag::command;
  return flags;
}

uint16_t keyCodeForKeysym(uint32_t keysym) {
  if (keysym < 0x80) return kAsciiKeys[keysym].code;
  switch (keysym) {
    case kBackSpace:
      return KeyCode::deleteKey;
    case kTab:
    case kIsoLeftTab:
      return KeyCode::tab;
    case kReturn:
      return KeyCode::returnKey;
    case kEscape:
      return KeyCode::escape;
    case kDelete:
      return KeyCode::forwardDelete;
    case kHome:
      return KeyCode::home;
    case kEnd:
      return KeyCode::end;
    case kPageUp:
      return KeyCode::pageUp;
    case kPageDown:
      return KeyCode::pageDown;
    case kLeft:
      return KeyCode::left;
    case kRight:
      return KeyCode::right;
    case kUp:
      return KeyCode::up;
    case kDown:
      return KeyCode::down;
    case kKpEnter:
      return KeyCode::keypadEnter;
    case kKpMultiply:
      return KeyCode::keypadMultiply;
    case kKpAdd:
      return KeyCode::keypadPlus;
    case kKpSubtract:
      return KeyCode::keypadMinus;
    case kKpDecimal:
      return KeyCode::keypadDecimal;
    case kKpDivide:
      return KeyCode::keypadDivide;
    case kKpEqual:
      return KeyCode::keypadEquals;
    case kCapsLock:
      return KeyCode::capsLock;
    default:
      break;
  }
  if (keysym >= kKp0 && keysym <= kKp9) {
    constexpr uint16_t keypad[] = {
        KeyCode::keypad0, KeyCode::keypad1, KeyCode::keypad2, KeyCode::keypad3, KeyCode::keypad4,
        KeyCode::keypad5, KeyCode::keypad6, KeyCode::keypad7, KeyCode::keypad8, KeyCode::keypad9};
    return keypad[keysym - kKp0];
  }
  if (keysym >= kF1 && keysym <= kF15) {
    constexpr uint16_t functionKeys[] = {KeyCode::f1,  KeyCode::f2,  KeyCode::f3,  KeyCode::f4,
                                         KeyCode::f5,  KeyCode::f6,  KeyCode::f7,  KeyCode::f8,
                                         KeyCode::f9,  KeyCode::f10, KeyCode::f11, KeyCode::f12,
                                         KeyCode::f13, KeyCode::f14, KeyCode::f15};
    return functionKeys[keysym - kF1];
  }
  return KeyCode::none;
}

std::optional<KeyEvent> translateX11Key(const X11Key& key, const ModifierMapping& mapping) {
  const uint64_t flags = modifierFlags(key.state, mapping);
  KeyEvent event;
  event.timestamp = key.timestamp;
  event.isRepeat = key.isRepeat;

  if (key.keysym == kCapsLock) {
    // Caps Lock toggles on the press; its release changes nothing the controller sees.
    if (key.isRelease) return std::nullopt;
    event.type = KeyEvent::Type::flagsChanged;
    event.keyCode = KeyCode::capsLock;
    event.modifierFlags = flags ^ ModifierFlag::capsLock;
    return event;
  }
  if (const uint32_t mask = maskOfModifierKey(key.keysym); mask != 0) {
    // The X state is the one before the event: the key's own bit is added on press and removed
    // on release.
    const uint32_t after = key.isRelease ? (key.state & ~mask) : (key.state | mask);
    event.type = KeyEvent::Type::flagsChanged;
    event.keyCode = modifierKeyCode(key.keysym, mapping);
    event.modifierFlags = modifierFlags(after, mapping);
    return event;
  }
  if (key.isRelease) return std::nullopt;

  event.type = KeyEvent::Type::keyDown;
  event.keyCode = keyCodeForKeysym(key.keysym);
  event.modifierFlags = flags;
  // Every keypad keysym (KP_Space 0xff80 to KP_Equal 0xffbd) carries the keypad flag.
  if (key.keysym >= 0xff80 && key.keysym <= kKpEqual) {
    event.modifierFlags |= ModifierFlag::numericPad;
  }

  if (auto special = specialText(key.keysym)) {
    event.characters = *special;
    event.charactersIgnoringModifiers = *special;
  } else {
    event.characters = key.text;
    event.charactersIgnoringModifiers = key.text;
    if (auto ascii = singleAscii(key.text)) {
      const AsciiKey& typed = kAsciiKeys[static_cast<unsigned char>(*ascii)];
      // The unshifted character of the same key: 'A' and '!' stand for 'a' and '1'.
      for (size_t c = 0x20; c < 0x7f; ++c) {
        if (typed.code != KeyCode::none && kAsciiKeys[c].code == typed.code &&
            !kAsciiKeys[c].shifted) {
          event.charactersIgnoringModifiers = std::string(1, static_cast<char>(c));
          break;
        }
      }
      if ((flags & ModifierFlag::control) && std::isalpha(static_cast<unsigned char>(*ascii))) {
        event.characters = std::string(
            1, static_cast<char>(std::tolower(static_cast<unsigned char>(*ascii)) - 'a' + 1));
      }
    }
  }
  if (event.keyCode == KeyCode::none && event.characters.empty()) return std::nullopt;
  return event;
}

}  // namespace torvik::imk
