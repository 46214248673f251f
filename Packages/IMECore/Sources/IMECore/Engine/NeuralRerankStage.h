#pragma once

// The neural rerank: the last step of every decode, run on each keystroke once the beam search
// has its best paths. The neural character models re-judge the texts of the top paths (after the
// left context) and the paths are re-ordered by the sum; the learned ranker asks the same models
// for its features through nlmScores(). Beside it, chainScore() scores one given path exactly as
// the beam search would, for the nine-key substitutions that assemble paths themselves.
//
// Reads the engine's neural models, tuning, left context and the beam search's shared step
// scores; writes only the neural prefix states in the caches it is given, the profile counters
// and a cancelled context. Made on the spot by its caller and dropped after the call: it is one
// reference to the engine. Threads: as the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/DecoderTypes.h"

namespace torvik {

class BigramModel;
class DecodeContext;
class EngineCaches;
class NeuralLM;
class Decoder;

class NeuralRerankStage {
 public:
  explicit NeuralRerankStage(const Decoder& engine) : engine_(engine) {}

  // The cost, in natural-log units, that every neural model subtracts for a character outside its
  // vocabulary: reads and writes NeuralLM::unkPenalty, shared by all models of all engines. Not
  // locked: change it only on the decoding thread.
  [[nodiscard]] static double nlmUnkPenalty();
  static void setNlmUnkPenalty(double penalty);

  // Re-orders the best paths of a decode with the neural character models and returns the same
  // paths, re-scored. `lm` is the forward model, borrowed for the call (its prefix states, kept in
  // `caches`, grow); the backward model is always the engine's `nlmBack`, asked only when loaded
  // and the backward weight (given, else `t9NlmBackWeight` in nine-key mode when set, else
  // `nlmBackWeight`) is above 0.
  //
  // The first K paths (K = `limit`, else `t9RerankTopK` in nine-key mode when set, else
  // `nlmRerankTopK`) are the top. A top path is usable when its text (its words written together)
  // is non-empty, every scalar is in U+3400..U+9FFF and its neural score s is finite; s is the
  // log-probability of the left context (when it applies) followed by the text, times `weight`,
  // plus the backward model's log-probability of that text reversed, times the backward weight.
  // Every other top path takes the smallest usable s less 10, so a damaged model's NaN or infinity
  // never reaches a conversion or a comparison. Each top path gains trunc(s * 1000) (saturating);
  // the top is sorted by the new scores, stably, and the other paths follow in their order with
  // 1 000 000 subtracted. With fewer than two usable top paths `paths` comes back unchanged.
  // When the environment holds "RERANKDEBUG" (any value) it prints one line per usable top path to
  // standard output.
  [[nodiscard]] std::vector<decoder::ScoredPath> rerankNeural(
      const DecodeContext& ctx, EngineCaches& caches, std::vector<decoder::ScoredPath> paths,
      const NeuralLM& lm, double weight, std::optional<int64_t> limit,
      std::optional<double> backwardsWeight) const;

  // The score the beam search gives `path` step by step: the best score beamSearch() returns for a
  // lattice holding exactly these edges, each at its start, under the same mode, context and
  // tables, with `bigram` as the word-pair table (borrowed for the call). The edges are taken as
  // the lattice holds them (before adjustment), in reading order, and must cover 0 ..< `n` without
  // gap or overlap. None for a broken chain (a gap, an overlap, an empty edge, an edge past `n`, a
  // word holding a scalar above U+1FFFF), a path that stops before `n`, while the context forces
  // a diagnostic path, and when the request is cancelled (then the context is cancelled). An empty
  // path scores 0 when `n` is 0. Changes nothing but the context's cancellation.
  [[nodiscard]] std::optional<int64_t> chainScore(DecodeContext& ctx, const std::vector<Edge>& path,
                                                  int64_t n, const BigramModel& bigram) const;

  // For every text, its forward and backward neural log-probability times 1000 (toward zero,
  // saturating); backward 0 without `nlmBack`. Empty without `nlm`, and empty when any value is
  // NaN or infinite (only a damaged model gives one): callers then have no neural scores. The
  // models' prefix states are kept in `caches` (the engine's caches()).
  [[nodiscard]] std::vector<std::pair<int64_t, int64_t>> nlmScores(
      EngineCaches& caches, const std::vector<std::string>& texts) const;

 private:
  const Decoder& engine_;
};

}  // namespace torvik
