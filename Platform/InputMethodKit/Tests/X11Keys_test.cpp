#include "InputMethodKit/X11Keys.h"

#include <gtest/gtest.h>

namespace torvik::imk {
namespace {

using Type = KeyEvent::Type;
namespace M = ModifierFlag;

TEST(X11Keys, TranslatesPressesOfOrdinaryKeys) {
  struct Case {
    const char* name;
    X11Key key;
    uint16_t code;
    uint64_t flags;
    std::string characters;
    std::string ignoringModifiers;
  };
  const Case cases[] = {
      {"letter", {'a', 0, false, "a"}, KeyCode::a, 0, "a", "a"},
      {"shifted letter", {'A', X11::shiftMask, false, "A"}, KeyCode::a, M::shift, "A", "a"},
      {"caps lock letter", {'A', X11::lockMask, false, "A"}, KeyCode::a, M::capsLock, "A", "a"},
      {"shifted digit", {'!', X11::shiftMask, false, "!"}, KeyCode::digit1, M::shift, "!", "1"},
      {"control letter",
       {'t', X11::controlMask | X11::shiftMask, false, "T"},
       KeyCode::t,
       M::control | M::shift,
       "\x14",
       "t"},
      {"super is command", {'c', X11::mod4Mask, false, "c"}, KeyCode::c, M::command, "c", "c"},
      {"alt is option", {'x', X11::mod1Mask, false, "x"}, KeyCode::x, M::option, "x", "x"},
      {"space", {' ', 0, false, " "}, KeyCode::space, 0, " ", " "},
      {"return", {0xff0d, 0, false, "\r"}, KeyCode::returnKey, 0, "\r", "\r"},
      {"keypad enter", {0xff8d, 0, false, ""}, KeyCode::keypadEnter, M::numericPad, "\x03", "\x03"},
      {"backspace", {0xff08, 0, false, ""}, KeyCode::deleteKey, 0, "\x7f", "\x7f"},
      {"escape", {0xff1b, 0, false, ""}, KeyCode::escape, 0, "\x1b", "\x1b"},
      {"left arrow", {0xff51, 0, false, ""}, KeyCode::left, 0, "\xef\x9c\x82", "\xef\x9c\x82"},
      {"down arrow", {0xff54, 0, false, ""}, KeyCode::down, 0, "\xef\x9c\x81", "\xef\x9c\x81"},
      {"tab", {0xff09, 0, false, "\t"}, KeyCode::tab, 0, "\t", "\t"},
      {"bracket", {'[', 0, false, "["}, KeyCode::leftBracket, 0, "[", "["},
      {"non-latin text", {0x6c9, 0, false, "л"}, KeyCode::none, 0, "л", "л"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = translateX11Key(c.key);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, Type::keyDown);
    EXPECT_EQ(event->keyCode, c.code);
    EXPECT_EQ(event->modifierFlags, c.flags);
    EXPECT_EQ(event->characters, c.characters);
    EXPECT_EQ(event->charactersIgnoringModifiers, c.ignoringModifiers);
  }
}

TEST(X11Keys, ModifierKeysBecomeFlagChangesWithTheStateAfterTheEvent) {
  struct Case {
    const char* name;
    X11Key key;
    uint16_t code;
    uint64_t flags;
  };
  const Case cases[] = {
      {"shift down", {0xffe1, 0, false, ""}, KeyCode::shift, M::shift},
      {"shift up", {0xffe1, X11::shiftMask, true, ""}, KeyCode::shift, 0},
      {"right shift down with control held",
       {0xffe2, X11::controlMask, false, ""},
       KeyCode::rightShift,
       M::shift | M::control},
      {"super down", {0xffeb, 0, false, ""}, KeyCode::command, M::command},
      {"super up", {0xffeb, X11::mod4Mask, true, ""}, KeyCode::command, 0},
      {"alt down", {0xffe9, 0, false, ""}, KeyCode::option, M::option},
      {"caps lock on", {0xffe5, 0, false, ""}, KeyCode::capsLock, M::capsLock},
      {"caps lock off", {0xffe5, X11::lockMask, false, ""}, KeyCode::capsLock, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto event = translateX11Key(c.key);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, Type::flagsChanged);
    EXPECT_EQ(event->keyCode, c.code);
    EXPECT_EQ(event->modifierFlags, c.flags);
  }
}

TEST(X11Keys, ReleasesOfOrdinaryKeysAndCapsLockAreNotEvents) {
  EXPECT_FALSE(translateX11Key({'a', 0, true, "a"}));
  EXPECT_FALSE(translateX11Key({0xffe5, X11::lockMask, true, ""}));
  EXPECT_FALSE(translateX11Key({0x1008ff13, 0, false, ""}));  // a media key with no text
}

TEST(X11Keys, CommandCanBeMovedToAnotherModifier) {
  const ModifierMapping altIsCommand{.optionMask = 0, .commandMask = X11::mod1Mask};
  auto down = translateX11Key({0xffe9, 0, false, ""}, altIsCommand);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->keyCode, KeyCode::command);
  EXPECT_EQ(down->modifierFlags, M::command);
  auto key = translateX11Key({'q', X11::mod4Mask, false, "q"}, altIsCommand);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->modifierFlags, 0u);  // Super is no modifier the controller knows then
}

}  // namespace
}  // namespace torvik::imk
