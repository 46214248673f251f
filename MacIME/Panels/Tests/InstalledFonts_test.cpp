#include "MacIME/Panels/InstalledFonts.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace torvik {
namespace {

// Whether fontconfig itself lists a font with a glyph for `c` (its own query, not the union).
bool fontconfigListsAFontFor(char32_t c) {
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, family);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(family);
  FcPatternDestroy(pattern);
  FcCharSetDestroy(wanted);
  return found;
}

TEST(InstalledFonts, AgreesWithFontconfigCharacterByCharacter) {
  const auto& fonts = InstalledFonts::shared();
  ASSERT_GT(fonts.size(), 0u) << "no fonts installed";
  // Common Han, a rare extension-B character a Wubi code offers, an emoji, a CJK symbol.
  for (const char32_t c : {U'你', U'\U000206C8', U'\U0001F600', U'\u3001', U'\U0002A6D6'}) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    EXPECT_EQ(fonts.covers(c), fontconfigListsAFontFor(c));
  }
  // The panels' own font draws everyday Chinese.
  EXPECT_TRUE(fonts.canDraw("你好，中国"));
  EXPECT_EQ(fonts.canDraw("\xF0\xA0\x9B\x88"), fontconfigListsAFontFor(U'\U000206C8'));
}

}  // namespace
}  // namespace torvik
