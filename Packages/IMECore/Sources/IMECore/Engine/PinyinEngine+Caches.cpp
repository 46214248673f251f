#include <memory>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"

namespace torvik {

void PinyinEngine::beginCancellableOperation(std::shared_ptr<EngineCancellationToken> token) {
  cancellationToken_ = std::move(token);
  operationWasCancelled = false;
}

void PinyinEngine::endCancellableOperation() { cancellationToken_.reset(); }

bool PinyinEngine::checkCancelled() {
  if (cancellationToken_ && cancellationToken_->isCancelled()) {
    operationWasCancelled = true;
    return true;
  }
  return false;
}

void PinyinEngine::clearCache() { caches_.clear(); }

void PinyinEngine::trimCache() { caches_.trim(); }

void PinyinEngine::invalidateCaches(const std::vector<LearnedItem>& learned) {
  caches_.invalidate(learned);
}

}  // namespace torvik
