#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// A double-pinyin (shuangpin) keyboard layout: every syllable is typed with at most two keys, the
// first giving the initial (some keys stand for zh, ch and sh), the second the final. A scheme
// turns typed keys into ordinary full pinyin and full-pinyin syllables back into keys.
//
// A small value type: copy it, compare it with ==, hash it with std::hash. Settings store it as
// its raw value. The key tables are constant and built once on first use (thread-safe); every
// member is a pure function and may be called from any thread.
//
// Keys are passed as one-character strings ("v", ";"). A key that is not an ASCII letter or ";"
// has no final in any scheme; as a first key it stands for itself.
class ShuangpinScheme {
 public:
  // The seven layouts, in the order of allCases().
  enum class Kind : uint8_t { sogou, microsoft, xiaohe, ziranma, pinyinjiajia, ziguang, abc };

  // After one conversion step: the pinyin letters produced so far (apostrophes not counted) and
  // the typed keys consumed so far.
  struct Boundary {
    int64_t letters = 0;
    int64_t keys = 0;

    friend bool operator==(const Boundary&, const Boundary&) = default;
  };

  // Full pinyin for typed keys: the pieces joined by "'", and one boundary after each step.
  struct Conversion {
    std::string pinyin;
    std::vector<Boundary> boundaries;

    friend bool operator==(const Conversion&, const Conversion&) = default;
  };

  static const ShuangpinScheme sogou;
  static const ShuangpinScheme microsoft;
  static const ShuangpinScheme xiaohe;
  static const ShuangpinScheme ziranma;
  static const ShuangpinScheme pinyinjiajia;
  static const ShuangpinScheme ziguang;
  static const ShuangpinScheme abc;

  constexpr explicit ShuangpinScheme(Kind kind) noexcept : kind_(kind) {}

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }

  // Every scheme, in the fixed order sogou, microsoft, xiaohe, ziranma, pinyinjiajia, ziguang,
  // abc.
  [[nodiscard]] static std::span<const ShuangpinScheme> allCases();

  // The scheme whose raw value is exactly `rawValue` ("sogou", "microsoft", …); none for any other
  // text.
  [[nodiscard]] static std::optional<ShuangpinScheme> fromRawValue(std::string_view rawValue);
  // "sogou", "microsoft", "xiaohe", "ziranma", "pinyinjiajia", "ziguang" or "abc".
  [[nodiscard]] std::string_view rawValue() const;

  // The scheme's name as shown to the user, in its Chinese source form ("搜狗双拼", …). The same
  // text is the interface-localisation key: the interface layer passes it through the
  // localisation lookup each time it shows it.
  [[nodiscard]] std::string_view title() const;

  // True when the layout puts a final on the ";" key (sogou, microsoft, ziguang).
  [[nodiscard]] bool usesSemicolon() const;

  // Converts typed keys to full pinyin. The text is lower-cased and every character other than a
  // letter or ";" dropped; the remaining characters are the keys. From the left, two keys that
  // spell a syllable become that syllable; otherwise one key is taken alone (its retroflex initial,
  // nothing for ";", else the key itself). Every key is consumed, so the pinyin may hold stray
  // initials. Never fails; an empty input gives an empty pinyin and no boundaries.
  [[nodiscard]] Conversion convert(std::string_view typed) const;

  // The syllable (lower-case, "v" for ü) that the keys `first` then `second` spell in this
  // scheme, or none.
  [[nodiscard]] std::optional<std::string> syllable(std::string_view first,
                                                    std::string_view second) const;

  // The initial that `key` stands for as a first key: "zh", "ch" or "sh" for the scheme's
  // retroflex keys, none for the vowels "a", "e", "o", "i", "u", "v" and for ";", otherwise the key
  // itself.
  [[nodiscard]] std::optional<std::string> initial(std::string_view key) const;

  // The keys that type the full-pinyin syllable `fullSyllable` ("ü" or "v" for ü), or none when the
  // scheme has no spelling for it. Where several keys carry a final, the alphabetically first
  // letter is used (";" only when no letter carries it); for j, q, x, y before "u" the ü key is
  // preferred when it reads back to the same syllable.
  [[nodiscard]] std::optional<std::string> encode(std::string_view fullSyllable) const;

  friend constexpr bool operator==(ShuangpinScheme, ShuangpinScheme) = default;

 private:
  Kind kind_;
};

inline constexpr ShuangpinScheme ShuangpinScheme::sogou{ShuangpinScheme::Kind::sogou};
inline constexpr ShuangpinScheme ShuangpinScheme::microsoft{ShuangpinScheme::Kind::microsoft};
inline constexpr ShuangpinScheme ShuangpinScheme::xiaohe{ShuangpinScheme::Kind::xiaohe};
inline constexpr ShuangpinScheme ShuangpinScheme::ziranma{ShuangpinScheme::Kind::ziranma};
inline constexpr ShuangpinScheme ShuangpinScheme::pinyinjiajia{ShuangpinScheme::Kind::pinyinjiajia};
inline constexpr ShuangpinScheme ShuangpinScheme::ziguang{ShuangpinScheme::Kind::ziguang};
inline constexpr ShuangpinScheme ShuangpinScheme::abc{ShuangpinScheme::Kind::abc};

}  // namespace torvik

template <>
struct std::hash<torvik::ShuangpinScheme> {
  size_t operator()(torvik::ShuangpinScheme scheme) const noexcept {
    return std::hash<uint8_t>{}(static_cast<uint8_t>(scheme.kind()));
  }
};
