#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Pinyin/Shuangpin.h"

namespace torvik {

class InputSession;

namespace platform {
class SettingsStore;
}

// The way of typing Chinese the user chose, one of those the engine has: full pinyin, double
// pinyin in one of its seven schemes, nine-key digits, or Wubi 86 codes.
//
// It is kept in three settings: "wubi" (Bool, which the companion app also reads),
// "inputLayout" ("pinyin26" or "pinyin9") and "shuangpinScheme" (a scheme's raw value; empty or
// absent: full pinyin). Wubi wins over the others, then the nine-key layout, then the scheme.
//
// A plain value; functions over a store read and write it at the moment of use.
struct InputMode {
  enum class Kind { fullPinyin, shuangpin, nineKey, wubi };

  static constexpr std::string_view kLayoutKey = "inputLayout";
  static constexpr std::string_view kSchemeKey = "shuangpinScheme";
  static constexpr std::string_view kWubiKey = "wubi";

  Kind kind = Kind::fullPinyin;
  // Set exactly when kind is shuangpin.
  std::optional<ShuangpinScheme> scheme;

  [[nodiscard]] static InputMode fullPinyin() { return {}; }
  [[nodiscard]] static InputMode shuangpin(ShuangpinScheme scheme) {
    return {Kind::shuangpin, scheme};
  }
  [[nodiscard]] static InputMode nineKey() { return {Kind::nineKey, std::nullopt}; }
  [[nodiscard]] static InputMode wubi() { return {Kind::wubi, std::nullopt}; }

  // Every mode in the order the menu lists them: full pinyin, the seven schemes in their own
  // order, nine-key, Wubi.
  [[nodiscard]] static std::vector<InputMode> all();

  // "pinyin", "shuangpin." + the scheme's raw value, "pinyin9" or "wubi"; fromRawValue() reads
  // them back (none for anything else).
  [[nodiscard]] std::string rawValue() const;
  [[nodiscard]] static std::optional<InputMode> fromRawValue(std::string_view raw);

  // The mode's name in the interface language in force.
  [[nodiscard]] std::string title() const;

  // The mode the settings hold.
  [[nodiscard]] static InputMode stored(const platform::SettingsStore& settings);
  // Writes the three settings for this mode.
  void store(platform::SettingsStore& settings) const;

  // Gives `session` this mode's layout, scheme and Wubi switch; a change discards its
  // composition. True when anything changed.
  bool applyTo(InputSession& session) const;
  // The mode `session` is in.
  [[nodiscard]] static InputMode of(const InputSession& session);

  friend bool operator==(const InputMode&, const InputMode&) = default;
};

}  // namespace torvik
