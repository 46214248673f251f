#include "MacIME/Panels/FontCoverage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace torvik {
namespace {

TEST(FontCoverage, ATextNeedsEveryCharacterThatTakesAGlyph) {
  // A font set with two Han characters, two Latin letters and two emoji.
  const std::set<char32_t> font = {U'你', U'好', U'a', U'b', U'\U0001F468', U'\U0001F469'};
  const FontCoverage::Covers covers = [&font](char32_t c) { return font.contains(c); };
  struct Case {
    std::string name;
    std::string text;
    bool drawable;
  };
  const Case cases[] = {
      {"covered Han", "你好", true},
      {"empty", "", true},
      {"an extension-B character (U+206C8)", "\xF0\xA0\x9B\x88", false},
      {"one uncovered character among covered ones", "你\xF0\xA0\x9B\x88好", false},
      {"spaces and a tab take no glyph", "a b\tb", true},
      {"a variation selector takes no glyph", "\xF0\x9F\x91\xA8\xEF\xB8\x8F", true},
      {"a joined emoji sequence", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", true},
      {"an uncovered emoji", "\xF0\x9F\x98\x80", false},
      {"ill-formed UTF-8 needs a replacement glyph", "a\xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FontCoverage::canDraw(c.text, covers), c.drawable);
  }
}

TEST(FontCoverage, OnlyBlankAndIgnorableCharactersNeedNoGlyph) {
  for (const char32_t c : {U' ', U'\t', U'\u3000', U'\u200D', U'\uFE0F', U'\u00AD', U'\u0007'}) {
    EXPECT_TRUE(FontCoverage::needsNoGlyph(c)) << static_cast<uint32_t>(c);
  }
  for (const char32_t c : {U'a', U'你', U'\U000206C8', U'\uFFFD', U'，'}) {
    EXPECT_FALSE(FontCoverage::needsNoGlyph(c)) << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace torvik
