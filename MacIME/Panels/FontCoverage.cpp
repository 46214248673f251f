#include "MacIME/Panels/FontCoverage.h"

#include <unicode/uchar.h>

#include "IMECore/Text/Text.h"

namespace torvik::FontCoverage {

bool needsNoGlyph(char32_t scalar) {
  const auto c = static_cast<UChar32>(scalar);
  return text::isWhitespaceScalar(scalar) || u_iscntrl(c) ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool canDraw(std::string_view text, const Covers& covers) {
  for (const char32_t scalar : text::scalars(text)) {
    if (needsNoGlyph(scalar)) continue;
    if (!covers(scalar)) return false;
  }
  return true;
}

}  // namespace torvik::FontCoverage
