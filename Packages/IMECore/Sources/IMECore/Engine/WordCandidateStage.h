#pragma once

// The word candidates of an exact query. After the sentence steps and before the late insertions,
// the words that start at the first letter and end where a segmentation token ends are ranked by
// their corpus weight and the left context (the best whole-input ones lifted by the neural model
// when a left context is set), longest first, and placed behind the typo gate: a correction keeps
// its place only near the best exact word of its end, a few more are admitted softly a little
// lower, and a capped tail of the rest closes the list. Reads the query's lattice, decoded paths
// and pending full alternatives, and the engine's tuning, word scores, left context and neural
// model; writes nothing of the engine but its word-rank memos and the neural prefix states.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Engine/ExactQueryState.h"

namespace torvik {

class PinyinEngine;
class NeuralLM;
class DecodeContext;
struct Edge;

// Made by the caller for one call and dropped after it. Ownership: borrows the engine, which must
// outlive it. Threads: as the engine.
class WordCandidateStage {
 public:
  explicit WordCandidateStage(PinyinEngine& engine) : engine_(engine) {}

  // The words that start at the first letter, ranked and passed through the typo gate, with the
  // pending full alternatives released among the whole-input words and a capped tail of deferred
  // corrections; appended to `state.candidates`.
  void addTo(DecodeContext& ctx, ExactQueryState& state) const;

  // Whether `edge` is a word of two or more characters with syllables that neither the system
  // lexicon nor the installed cloud pack knows under its reading (a word only the user taught).
  // Static, so that steps holding only a const engine can ask.
  [[nodiscard]] static bool isPersonalWord(const PinyinEngine& engine, const Edge& edge);

  // The neural model's continuation log-probabilities for the context rerank of the words (of
  // this stage and of the nine-key road): one (after `context`, at a sentence start) pair of
  // natural logs per word, in order, from `lm` (borrowed for the call, with the forward model's
  // prefix states of the engine's caches). A damaged model may give NaN or infinity; the caller
  // skips those.
  [[nodiscard]] std::vector<std::pair<double, double>> wordContinuationLogProbs(
      const NeuralLM& lm, std::string_view context, const std::vector<std::string>& words) const;

 private:
  PinyinEngine& engine_;
};

}  // namespace torvik
