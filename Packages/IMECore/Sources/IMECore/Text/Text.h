#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 text helpers shared by every module. Strings are UTF-8 bytes; a "character" is an
// extended grapheme cluster as ICU defines it, so "\r\n" is one character. Functions that take
// text from outside validate it; nothing here decodes unchecked bytes. All functions are pure and
// thread-safe.
namespace torvik::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal invalid subpart).
[[nodiscard]] std::string decodeLossy(std::string_view bytes);

// The Unicode scalars of `text`; ill-formed sequences come out as U+FFFD.
[[nodiscard]] std::u32string scalars(std::string_view text);

// The first scalar of `text`, or 0 for empty text.
[[nodiscard]] char32_t firstScalar(std::string_view text);

// Appends the UTF-8 form of `c` (U+FFFD for surrogates and out-of-range values).
void appendUtf8(std::string& out, char32_t c);
[[nodiscard]] std::string utf8(std::u32string_view scalars);

// Grapheme clusters.
[[nodiscard]] std::vector<std::string> characters(std::string_view text);
[[nodiscard]] size_t characterCount(std::string_view text);
// The first `n` characters of `text` (all of it when it has fewer; none for n <= 0).
[[nodiscard]] std::string characterPrefix(std::string_view text, int64_t n);
// The last `n` characters of `text`.
[[nodiscard]] std::string characterSuffix(std::string_view text, int64_t n);

// UTF-16 measures, for client protocols that count in UTF-16 code units.
[[nodiscard]] size_t utf16Length(std::string_view text);
// UTF-16 offset of the byte offset `byteOffset` (clamped to the text, rounded down to a scalar).
[[nodiscard]] size_t utf16Offset(std::string_view text, size_t byteOffset);
// Byte offset of the UTF-16 offset `utf16Offset` (clamped; an offset inside a surrogate pair
// rounds down to the pair's start).
[[nodiscard]] size_t byteOffset(std::string_view text, size_t utf16Offset);

// Han test used by the decoder's character scores: the first scalar lies in U+3400..U+9FFF.
[[nodiscard]] bool isHan(std::string_view character);
[[nodiscard]] bool isHanScalar(char32_t c);

// Character classes as the typed-input cleaner sees them (first scalar of the character).
[[nodiscard]] bool isLetter(std::string_view character);
[[nodiscard]] bool isNumber(std::string_view character);

// Unicode White_Space without the line breaks, and line breaks (LF, VT, FF, CR, NEL, LS, PS).
[[nodiscard]] bool isWhitespaceScalar(char32_t c);
[[nodiscard]] bool isNewlineScalar(char32_t c);
// Trims Unicode white space that is not a line break from both ends.
[[nodiscard]] std::string_view trimWhitespace(std::string_view text);
// Trims Unicode white space and line breaks from both ends.
[[nodiscard]] std::string_view trimWhitespaceAndNewlines(std::string_view text);
// Trims only ASCII spaces and tabs from both ends.
[[nodiscard]] std::string_view trimSpacesAndTabs(std::string_view text);

// Splits at each LF that is a character by itself: a CR LF pair is one character and does not end
// a line, so CR LF text stays one line. Empty pieces are kept when `keepEmpty`.
[[nodiscard]] std::vector<std::string_view> splitLinesAtLF(std::string_view text, bool keepEmpty);
// Splits at every line break; CR LF counts as one break. Empty pieces are kept when `keepEmpty`.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty);
// Splits at every occurrence of `separator` (a byte); empty pieces kept when `keepEmpty`.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator,
                                                  bool keepEmpty);

// Full Unicode lower-casing (root locale).
[[nodiscard]] std::string lowercased(std::string_view text);
// ASCII-only case mapping; other bytes pass through.
[[nodiscard]] std::string asciiLowercased(std::string_view text);
[[nodiscard]] std::string asciiUppercased(std::string_view text);

// Parses a decimal integer with an optional leading '+' or '-' and nothing else. Fails on
// empty text, other characters and values outside int64_t.
[[nodiscard]] std::optional<int64_t> parseInt(std::string_view text);

}  // namespace torvik::text
