#include "MacIME/Panels/InstalledFonts.h"

#include <fontconfig/fontconfig.h>

#include "MacIME/Panels/FontCoverage.h"

namespace torvik {

struct InstalledFonts::Charset {
  FcCharSet* set = nullptr;
  size_t count = 0;
  ~Charset() {
    if (set) FcCharSetDestroy(set);
  }
};

InstalledFonts::InstalledFonts() : charset_(std::make_unique<Charset>()) {
  charset_->set = FcCharSetCreate();
  FcPattern* all = FcPatternCreate();
  FcObjectSet* wanted = FcObjectSetBuild(FC_CHARSET, nullptr);
  FcFontSet* fonts = (all && wanted) ? FcFontList(nullptr, all, wanted) : nullptr;
  for (int i = 0; fonts && charset_->set && i < fonts->nfont; ++i) {
    FcCharSet* covered = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &covered) == FcResultMatch) {
      FcCharSetMerge(charset_->set, covered, nullptr);
    }
  }
  if (charset_->set) charset_->count = FcCharSetCount(charset_->set);
  if (fonts) FcFontSetDestroy(fonts);
  if (wanted) FcObjectSetDestroy(wanted);
  if (all) FcPatternDestroy(all);
}

InstalledFonts::~InstalledFonts() = default;

const InstalledFonts& InstalledFonts::shared() {
  static const InstalledFonts fonts;
  return fonts;
}

size_t InstalledFonts::size() const { return charset_->count; }

bool InstalledFonts::covers(char32_t scalar) const {
  if (charset_->count == 0) return true;
  return FcCharSetHasChar(charset_->set, static_cast<FcChar32>(scalar)) != FcFalse;
}

bool InstalledFonts::canDraw(std::string_view text) const {
  return FontCoverage::canDraw(text, [this](char32_t scalar) { return covers(scalar); });
}

}  // namespace torvik
