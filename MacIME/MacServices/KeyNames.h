#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace torvik {

namespace platform {
class SettingsStore;
}

// The names of the keys the interface tells the user to press, as printed on a PC keyboard: the
// texts say "Super", "Alt", "Ctrl", "Shift" where a Mac shows ⌘ ⌥ ⌃ ⇧. Which physical key is
// Command follows the setting "commandKey": "super" (the default) or "alt", the other of the two
// then being Option.
//
// Pure functions over the setting's value; the store overloads read it at the moment of use.
namespace KeyNames {

enum class Key { command, option, control, shift, backspace };

inline constexpr std::string_view kSettingKey = "commandKey";

// Whether the stored "commandKey" makes Alt the Command key (anything but "alt" keeps Super).
[[nodiscard]] bool commandIsAlt(const platform::SettingsStore& settings);

// The printed name of `key`: "Super" or "Alt" for command and option, "Ctrl", "Shift",
// "Backspace".
[[nodiscard]] std::string_view name(Key key, bool commandIsAlt);
[[nodiscard]] std::string_view name(Key key, const platform::SettingsStore& settings);

// A chord as the desktop writes it, "Ctrl+Shift+T": the modifiers in the order Ctrl, Alt, Super,
// Shift whatever order they are given in, then `last` (a key name or a character; may be empty).
[[nodiscard]] std::string chord(std::initializer_list<Key> modifiers, std::string_view last,
                                bool commandIsAlt);
[[nodiscard]] std::string chord(std::initializer_list<Key> modifiers, std::string_view last,
                                const platform::SettingsStore& settings);

}  // namespace KeyNames

}  // namespace torvik
