#pragma once

#include <functional>
#include <string_view>

namespace torvik {

// Whether a text can be drawn with the fonts at hand, told from which characters they cover.
// Characters that take no glyph of their own (white space, controls, joiners and variation
// selectors, the other default-ignorable code points) need no coverage. Pure; any thread.
namespace FontCoverage {

// Whether a font covers one Unicode scalar.
using Covers = std::function<bool(char32_t)>;

// True when every scalar of `text` that needs a glyph is covered; an empty text is drawable.
// Ill-formed UTF-8 needs U+FFFD.
[[nodiscard]] bool canDraw(std::string_view text, const Covers& covers);

// Whether a scalar is drawn without a glyph of its own.
[[nodiscard]] bool needsNoGlyph(char32_t scalar);

}  // namespace FontCoverage

}  // namespace torvik
