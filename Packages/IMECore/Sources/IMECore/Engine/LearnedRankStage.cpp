#include "IMECore/Engine/LearnedRankStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/RankFeatures.h"

namespace torvik {

void PinyinEngine::applyLearnedRanker(CompositionResult& result, std::string_view raw) {
  LearnedRankStage(*this).apply(result, raw);
}

void LearnedRankStage::apply(CompositionResult& result, std::string_view raw) const {
  const auto& rankerWeights = engine_.tuning().rankerWeights;
  if (rankerWeights.size() != RankFeatures::kCount) return;
  // A non-finite weight would turn every score into NaN or infinity, which order nothing.
  if (!std::ranges::all_of(rankerWeights, [](double w) { return std::isfinite(w); })) return;

  auto& candidates = result.candidates;
  const int64_t window = std::clamp<int64_t>(engine_.tuning().rankerWindow, 0,
                                             static_cast<int64_t>(candidates.size()));
  // Whole-input candidates consume every letter the cleaner keeps; the apostrophes of "xi'an" or
  // of converted double pinyin are boundaries, not units.
  const auto whole = static_cast<int64_t>(PinyinEngine::clean(raw).letters.size());

  std::vector<size_t> eligible;
  for (int64_t i = 0; i < window; ++i) {
    const Candidate& candidate = candidates[static_cast<size_t>(i)];
    if (candidate.consumed == whole && candidate.kind != Candidate::Kind::emoji) {
      eligible.push_back(static_cast<size_t>(i));
    }
  }
  if (eligible.size() < 2) return;

  std::vector<Candidate> listed;
  listed.reserve(eligible.size());
  for (const size_t position : eligible) listed.push_back(candidates[position]);
  const auto features = RankFeatures::compute(listed, engine_);

  std::vector<double> scores;
  scores.reserve(listed.size());
  for (const auto& vector : features) {
    const double score =
        std::inner_product(vector.begin(), vector.end(), rankerWeights.begin(), 0.0);
    // Finite weights can still overflow to opposite infinities whose sum is NaN; such a candidate
    // ranks last so that the comparison below stays a strict weak order.
    scores.push_back(std::isnan(score) ? -std::numeric_limits<double>::infinity() : score);
  }

  std::vector<size_t> order(listed.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::ranges::stable_sort(order, [&](size_t a, size_t b) { return scores[a] > scores[b]; });

  for (size_t j = 0; j < eligible.size(); ++j) {
    candidates[eligible[j]] = std::move(listed[order[j]]);
  }
}

}  // namespace torvik
