#include "IMECore/Languages/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "IMECore/Text/Text.h"

namespace torvik::languages {
namespace {

icu::UnicodeString toIcu(std::string_view text) {
  if (!text::isValidUtf8(text)) {
    const std::string clean = text::decodeLossy(text);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), clean.size()));
  }
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool isDiacriticMark(UChar32 c) {
  const bool inDiacriticBlock = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                                (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                                (c >= 0xFE20 && c <= 0xFE2F);
  return inDiacriticBlock && u_charType(c) == U_NON_SPACING_MARK;
}

// Normalises `u` in place; on an ICU failure (which only a broken ICU data file causes) the text
// is left as it was, so folding degrades to exact matching instead of failing.
void normalize(const icu::Normalizer2* form, icu::UnicodeString& u) {
  if (form == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = form->normalize(u, status);
  if (U_SUCCESS(status)) u = std::move(out);
}

const icu::Normalizer2* nfcInstance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? form : nullptr;
}

const icu::Normalizer2* nfdInstance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? form : nullptr;
}

}  // namespace

std::string nfc(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  normalize(nfcInstance(), u);
  return toUtf8(u);
}

std::string foldCaseAndDiacritics(std::string_view text) {
  icu::UnicodeString u = toIcu(text);
  // Case folding first: some folds (such as U+0130) produce a combining mark of their own.
  u.foldCase(U_FOLD_CASE_DEFAULT);
  normalize(nfdInstance(), u);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (!isDiacriticMark(c)) kept.append(c);
    i += U16_LENGTH(c);
  }
  normalize(nfcInstance(), kept);
  return toUtf8(kept);
}

}  // namespace torvik::languages
