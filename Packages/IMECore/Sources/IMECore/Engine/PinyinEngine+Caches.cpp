#include <memory>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {

void PinyinEngine::clearCache() { caches_.clear(); }

void PinyinEngine::trimCache() { caches_.trim(); }

void PinyinEngine::invalidateCaches(const std::vector<LearnedItem>& learned) {
  caches_.invalidate(learned);
}

}  // namespace torvik
