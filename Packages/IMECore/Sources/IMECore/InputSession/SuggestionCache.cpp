#include "IMECore/InputSession/SuggestionCache.h"

namespace torvik {

std::optional<std::vector<SuggestionCache::Hit>> SuggestionCache::cached(
    std::string_view raw) const {
  static_cast<void>(raw);
  return std::nullopt;
}

}  // namespace torvik
