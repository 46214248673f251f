#include "Foundation/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace torvik::platform::utf8 {
namespace {

// The length of the scalar starting at `i` (1 for a malformed byte) and its UTF-16 width.
struct Step {
  size_t bytes;
  size_t units;
};

Step stepAt(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  }
  if (length > 1) {
    if (i + length > text.size()) return {1, 1};
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return {1, 1};
    }
  }
  return {length, length == 4 ? size_t{2} : size_t{1}};
}

}  // namespace

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const Step step = stepAt(text, i);
    units += step.units;
    i += step.bytes;
  }
  return units;
}

size_t scalarCount(std::string_view text) {
  size_t scalars = 0;
  for (size_t i = 0; i < text.size(); ++scalars) i += stepAt(text, i).bytes;
  return scalars;
}

size_t byteOffsetOfScalar(std::string_view text, size_t scalars) {
  size_t i = 0;
  for (size_t n = 0; n < scalars && i < text.size(); ++n) i += stepAt(text, i).bytes;
  return i;
}

size_t byteOffsetOfUtf16(std::string_view text, size_t units) {
  size_t i = 0;
  size_t seen = 0;
  while (seen < units && i < text.size()) {
    const Step step = stepAt(text, i);
    seen += step.units;
    i += step.bytes;
  }
  return i;
}

size_t utf16OffsetOfByte(std::string_view text, size_t byteOffset) {
  byteOffset = std::min(byteOffset, text.size());
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const Step step = stepAt(text, i);
    if (i + step.bytes > byteOffset) break;
    units += step.units;
    i += step.bytes;
  }
  return units;
}

bool isValid(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t scalar = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      scalar = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      scalar = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      scalar = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      scalar = (scalar << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (scalar < kSmallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace torvik::platform::utf8
