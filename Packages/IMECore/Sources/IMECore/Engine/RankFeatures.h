#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"

namespace torvik {

class PinyinEngine;

// The features of the learned candidate ranker: a fixed vector of numbers per candidate, drawn
// from the engine's neural scores, corpus unigrams and built-in lexicon weights and from the
// candidate's own fields. Weight j of PinyinEngine::rankerWeights multiplies feature j.
//
// Not instantiable; every member is static.
class RankFeatures {
 public:
  RankFeatures() = delete;

  static constexpr size_t kCount = 15;
  using Vector = std::array<double, kCount>;

  // The feature names in vector order: "r0", "r1", "r2", "logRank", "nlmF", "nlmB", "uni",
  // "uniMissing", "chars", "sentence", "word", "english", "correction", "builtin", "score".
  // A constant list; any thread.
  [[nodiscard]] static const std::array<std::string_view, kCount>& names();

  // One vector per candidate, in order; an empty list gives an empty result. The features of a
  // candidate are relative to the list handed in: its position in it, the best neural scores and
  // corpus unigram among its members and the score of its first member. Every value is finite.
  //
  // The neural scores of all texts come from one PinyinEngine::nlmScores call. When the engine
  // answers fewer scores than there are candidates (none at all without a forward model), the
  // candidates beyond the answer count as the best of it, so their neural features are 0.
  //
  // Threads: the engine's thread only; the call fills the neural model's cache.
  [[nodiscard]] static std::vector<Vector> compute(std::span<const Candidate> candidates,
                                                   PinyinEngine& engine);
};

}  // namespace torvik
