#pragma once

#include <string_view>

namespace torvik {

class PinyinEngine;
struct CompositionResult;

// The post stage "learnedRank", the first of the post stages run on every corrected 26-key result
// (PostStages.h): a linear re-ranker for the head of the list. It reads the engine's
// `rankerWeights` and `rankerWindow` and, through RankFeatures, the candidates' neural scores,
// corpus unigrams and lexicon weights. Asking for the neural scores fills the engine's neural
// caches, so the stage borrows the engine itself rather than a const view of it.
//
// Made on the spot by whoever runs it and dropped after the call; the engine outlives it. Engine
// thread only, like the engine.
class LearnedRankStage {
 public:
  explicit LearnedRankStage(PinyinEngine& engine) : engine_(engine) {}

  // Reorders, among their own positions, the candidates within the first `rankerWindow` that are
  // not emoji and consume the whole of `raw` (the input as typed: their `consumed` equals its
  // letter units, apostrophes and other characters the input cleaner drops not counted). They are
  // ordered by the dot product of their RankFeatures with `rankerWeights`, highest first, equal
  // scores keeping their earlier order; every other candidate keeps its place, and nothing is
  // added or removed. Nothing changes unless `rankerWeights` holds exactly RankFeatures::kCount
  // weights, all finite, and at least two candidates qualify. A negative `rankerWindow` counts as
  // 0. Touches only `result.candidates`.
  void apply(CompositionResult& result, std::string_view raw) const;

 private:
  PinyinEngine& engine_;
};

}  // namespace torvik
