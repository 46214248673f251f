#include "MacIME/MacServices/KeyNames.h"

#include <algorithm>
#include <array>
#include <vector>

#include "Foundation/SettingsStore.h"

namespace torvik::KeyNames {
namespace {

// The order a desktop writes modifiers in.
constexpr std::array<std::string_view, 4> kModifierOrder = {"Ctrl", "Alt", "Super", "Shift"};

size_t rank(std::string_view modifier) {
  return static_cast<size_t>(std::find(kModifierOrder.begin(), kModifierOrder.end(), modifier) -
                             kModifierOrder.begin());
}

}  // namespace

bool commandIsAlt(const platform::SettingsStore& settings) {
  return settings.string(kSettingKey) == "alt";
}

std::string_view name(Key key, bool commandIsAlt) {
  switch (key) {
    case Key::command:
      return commandIsAlt ? "Alt" : "Super";
    case Key::option:
      return commandIsAlt ? "Super" : "Alt";
    case Key::control:
      return "Ctrl";
    case Key::shift:
      return "Shift";
    case Key::backspace:
      return "Backspace";
  }
  return {};
}

std::string_view name(Key key, const platform::SettingsStore& settings) {
  return name(key, commandIsAlt(settings));
}

std::string chord(std::initializer_list<Key> modifiers, std::string_view last, bool commandIsAlt) {
  std::vector<std::string_view> names;
  for (Key modifier : modifiers) names.push_back(name(modifier, commandIsAlt));
  std::stable_sort(names.begin(), names.end(),
                   [](std::string_view a, std::string_view b) { return rank(a) < rank(b); });
  std::string text;
  for (auto part : names) {
    text += part;
    text += '+';
  }
  if (last.empty() && !text.empty()) text.pop_back();
  text += last;
  return text;
}

std::string chord(std::initializer_list<Key> modifiers, std::string_view last,
                  const platform::SettingsStore& settings) {
  return chord(modifiers, last, commandIsAlt(settings));
}

}  // namespace torvik::KeyNames
