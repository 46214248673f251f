#pragma once

#include <cstddef>
#include <string_view>

namespace torvik::platform::utf8 {

// Offsets into UTF-8 text counted three ways: bytes, Unicode scalars (what X11 frontends count in)
// and UTF-16 code units (what text ranges are counted in). Malformed bytes count as one scalar
// each; offsets past the end are clamped to the end. Pure; safe from any thread.

// The number of UTF-16 code units of the text.
[[nodiscard]] size_t utf16Length(std::string_view text);
// The number of scalars of the text.
[[nodiscard]] size_t scalarCount(std::string_view text);
// The byte offset after `scalars` scalars.
[[nodiscard]] size_t byteOffsetOfScalar(std::string_view text, size_t scalars);
// The byte offset after `units` UTF-16 code units; inside a surrogate pair, after the pair.
[[nodiscard]] size_t byteOffsetOfUtf16(std::string_view text, size_t units);
// The UTF-16 offset of a byte offset (clamped to a scalar boundary at or before it).
[[nodiscard]] size_t utf16OffsetOfByte(std::string_view text, size_t byteOffset);

// Whether the bytes are well-formed UTF-8 (shortest forms only, no surrogates, nothing above
// U+10FFFF).
[[nodiscard]] bool isValid(std::string_view text);

}  // namespace torvik::platform::utf8
