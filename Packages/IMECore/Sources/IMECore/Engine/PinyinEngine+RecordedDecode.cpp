#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {

using ScoredPath = decoder::ScoredPath;

void PinyinEngine::keepRecordedDecode(DecodeContext& ctx) {
  if (!ctx.recordedDecode) return;
  lastDecode_ = std::move(*ctx.recordedDecode);
  ctx.recordedDecode.reset();
}

std::optional<int64_t> PinyinEngine::forcedScore(const std::vector<std::string>& spanKeys) {
  const std::set<std::string> keys(spanKeys.begin(), spanKeys.end());
  std::vector<std::vector<Edge>> filtered;
  filtered.reserve(lastDecode_.edges.size());
  for (const auto& list : lastDecode_.edges) {
    auto& kept = filtered.emplace_back();
    for (const auto& e : list) {
      if (keys.contains(Decoder::spanKey(e))) kept.push_back(e);
    }
  }
  // The search runs in the recorded decode's mode.
  DecodeContext ctx;
  ctx.rerankSuspended = true;
  ctx.setLayout(KeyLayout::of(lastDecode_.road));
  std::vector<ScoredPath> result;
  if (models_->bigram) {
    result = decoder_.searchBeams(ctx, caches_, filtered, lastDecode_.n, models_->bigram, false,
                                  std::nullopt, nullptr);
  }
  if (result.empty()) return std::nullopt;
  return result.front().score;
}

}  // namespace torvik
