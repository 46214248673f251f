#include "IMECore/Text/TraditionalText.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "IMECore/Text/Text.h"

namespace torvik::text {

std::string toTraditional(std::string_view text) {
  // Building the transform reads ICU's rule data; one shared instance serves every call, and a
  // transliterator is not safe for concurrent use, hence the lock.
  static std::mutex mutex;
  static std::unique_ptr<icu::Transliterator> transform = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (!transform || text.empty() || text.size() > static_cast<size_t>(INT32_MAX) ||
      !isValidUtf8(text)) {
    return std::string(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  {
    std::lock_guard lock(mutex);
    transform->transliterate(unicode);
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace torvik::text
