#include "IMECore/Engine/RankFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

// How far below the best (or from the first candidate's score) a difference may count, in
// natural-log units; beyond it one more candidate is as bad as any other.
constexpr double kDifferenceBound = 30.0;

// `value - best` in natural-log units (thousandths divided out), floored at -kDifferenceBound.
double belowBest(int64_t value, int64_t best) {
  return std::max(static_cast<double>(saturating::sub(value, best)) / 1000.0, -kDifferenceBound);
}

double flag(bool on) { return on ? 1.0 : 0.0; }

}  // namespace

const std::array<std::string_view, RankFeatures::kCount>& RankFeatures::names() {
  static constexpr std::array<std::string_view, kCount> kNames = {
      "r0",    "r1",       "r2",   "logRank", "nlmF",       "nlmB",    "uni",   "uniMissing",
      "chars", "sentence", "word", "english", "correction", "builtin", "score",
  };
  return kNames;
}

std::vector<RankFeatures::Vector> RankFeatures::compute(std::span<const Candidate> candidates,
                                                        PinyinEngine& engine) {
  if (candidates.empty()) return {};

  std::vector<std::string> texts;
  texts.reserve(candidates.size());
  for (const auto& candidate : candidates) texts.push_back(candidate.text);

  // One batch, so the model computes the prefixes the texts share once.
  const auto neural = engine.nlmScores(texts);
  const size_t scored = std::min(neural.size(), candidates.size());
  int64_t forwardBest = 0;
  int64_t backwardBest = 0;
  for (size_t i = 0; i < scored; ++i) {
    forwardBest = i == 0 ? neural[i].first : std::max(forwardBest, neural[i].first);
    backwardBest = i == 0 ? neural[i].second : std::max(backwardBest, neural[i].second);
  }

  std::vector<std::optional<int64_t>> unigrams;
  unigrams.reserve(candidates.size());
  std::optional<int64_t> unigramBest;
  for (const auto& text : texts) {
    auto unigram = engine.corpusUnigram(text, std::nullopt);
    if (unigram && (!unigramBest || *unigram > *unigramBest)) unigramBest = unigram;
    unigrams.push_back(unigram);
  }

  const int64_t firstScore = candidates.front().score;
  std::vector<Vector> out;
  out.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    const int64_t forward = i < scored ? neural[i].first : forwardBest;
    const int64_t backward = i < scored ? neural[i].second : backwardBest;
    const bool builtin =
        engine.builtinWeight(candidate.text, decoder::joined(candidate.syllables, "")).has_value();
    const double score =
        std::clamp(static_cast<double>(saturating::sub(candidate.score, firstScore)) / 1000.0,
                   -kDifferenceBound, kDifferenceBound);
    out.push_back(Vector{
        flag(i == 0),
        flag(i == 1),
        flag(i == 2),
        std::log1p(static_cast<double>(i)),
        belowBest(forward, forwardBest),
        belowBest(backward, backwardBest),
        unigrams[i] ? belowBest(*unigrams[i], unigramBest.value_or(0)) : 0.0,
        flag(!unigrams[i]),
        static_cast<double>(text::characterCount(candidate.text)),
        flag(candidate.kind == Candidate::Kind::sentence),
        flag(candidate.kind == Candidate::Kind::word),
        flag(candidate.kind == Candidate::Kind::english),
        flag(candidate.comment == "纠错"),
        flag(builtin),
        score,
    });
  }
  return out;
}

}  // namespace torvik
