#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// One of the 38 languages the system knows: the languages of the learning pair, translation
// targets, detected languages, speech voices and the names written into AI prompts. A value type;
// its raw value (for example "zh-Hant") is what settings and the wire carry, and both programs
// read it back through fromRawValue(). All members are pure and callable from any thread; the
// tables behind them are immutable.
class LangCode {
 public:
  // The cases in catalogue order; allCases() lists them in this order.
  enum Value : uint8_t {
    zh,
    en,
    es,
    ja,
    ko,
    fr,
    zhHant,
    yue,
    de,
    it,
    pt,
    ru,
    ar,
    th,
    vi,
    id,
    ms,
    fil,
    hi,
    bn,
    ur,
    fa,
    tr,
    he,
    nl,
    pl,
    sv,
    da,
    no,
    fi,
    uk,
    cs,
    el,
    hu,
    ro,
    km,
    my,
    lo,
  };
  static constexpr size_t kCount = 38;

  constexpr LangCode(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  // The language whose raw value is exactly `raw` (case-sensitive), or nothing.
  [[nodiscard]] static std::optional<LangCode> fromRawValue(std::string_view raw);

  [[nodiscard]] constexpr Value value() const { return value_; }
  // Position in catalogue order, 0 to kCount - 1.
  [[nodiscard]] constexpr size_t index() const { return value_; }

  [[nodiscard]] std::string_view rawValue() const;
  // The interface name in the current interface language.
  [[nodiscard]] std::string displayName() const;
  // The Chinese source text of displayName(), the key its translation is looked up by.
  [[nodiscard]] std::string_view displayNameSource() const;
  // The name written into AI prompts and translation instructions.
  [[nodiscard]] std::string_view promptName() const;
  // The compact mark shown on buttons.
  [[nodiscard]] std::string_view shortLabel() const;
  // The speech synthesis and recognition locale, such as "zh-CN".
  [[nodiscard]] std::string_view speechLocale() const;
  // The language's name in itself.
  [[nodiscard]] std::string_view autonym() const;
  // The speech voice, or the empty string for languages without one.
  [[nodiscard]] std::string_view ttsVoice() const;

  // All 38 languages in catalogue order.
  [[nodiscard]] static std::span<const LangCode> allCases();
  // The languages that may form a learning pair: zh, en, es, ja, ko, fr.
  [[nodiscard]] static std::span<const LangCode> learnable();

  // The members of `pool` that match the typed `query`, best first; ties keep pool order. Matching
  // ignores case and diacritics; a query of digits 2-9 is matched as nine-key spelling of the
  // Latin search keys. A blank query returns `pool` unchanged.
  [[nodiscard]] static std::vector<LangCode> search(std::string_view query,
                                                    std::span<const LangCode> pool);

  friend constexpr bool operator==(LangCode, LangCode) = default;
  // Catalogue order, so that LangCode can key ordered containers.
  friend constexpr auto operator<=>(LangCode, LangCode) = default;

 private:
  Value value_;
};

}  // namespace torvik

template <>
struct std::hash<torvik::LangCode> {
  size_t operator()(torvik::LangCode code) const noexcept { return code.index(); }
};
