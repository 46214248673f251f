#include "IMECore/Engine/NeuralRerankStage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Logger.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using ScoredPath = decoder::ScoredPath;

// Paths below the re-scored top fall this far behind, so no neural gain can lift a top path
// above them or drop one below them.
constexpr int64_t kRestDrop = 1'000'000;
// How far below the worst usable neural score an unusable top path lands, in natural-log units.
constexpr double kUnusableGap = 10;

// Whether the neural models can judge `text`: non-empty and every scalar a Han ideograph.
bool isAllHan(std::string_view text) {
  if (text.empty()) return false;
  for (const char32_t c : text::scalars(text)) {
    if (!text::isHanScalar(c)) return false;
  }
  return true;
}

std::string reversedByCharacter(std::string_view text) {
  auto chars = text::characters(text);
  std::string out;
  out.reserve(text.size());
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out;
}

// lm.logProbs(texts) over `states`, adding the call's counters to "nlm.wipe", "nlm.need",
// "nlm.miss" and "nlm.sent" of `profile` when there is one (while `profOn` is set).
std::vector<double> neuralLogProbs(const NeuralLM& lm, NeuralLM::StateCache& states,
                                   std::span<const std::string> texts, EngineProfile* profile) {
  auto out = lm.logProbs(texts, states);
  if (profile) {
    const auto& counters = states.lastLogProbsCounters();
    profile->add("nlm.wipe", static_cast<double>(counters.wipes));
    profile->add("nlm.need", static_cast<double>(counters.needed));
    profile->add("nlm.miss", static_cast<double>(counters.missing));
    profile->add("nlm.sent", static_cast<double>(counters.texts));
  }
  return out;
}

}  // namespace

double PinyinEngine::nlmUnkPenalty() { return NeuralRerankStage::nlmUnkPenalty(); }

void PinyinEngine::setNlmUnkPenalty(double penalty) {
  NeuralRerankStage::setNlmUnkPenalty(penalty);
}

std::vector<ScoredPath> PinyinEngine::rerankNeural(const DecodeContext& ctx, EngineCaches& caches,
                                                   std::vector<ScoredPath> paths,
                                                   const NeuralLM& lm, double weight,
                                                   std::optional<int64_t> limit,
                                                   std::optional<double> backwardsWeight) const {
  return NeuralRerankStage(decoder_).rerankNeural(ctx, caches, std::move(paths), lm, weight, limit,
                                                  backwardsWeight);
}

std::optional<int64_t> PinyinEngine::chainScore(DecodeContext& ctx, const std::vector<Edge>& path,
                                                int64_t n, const BigramModel& bigram) const {
  return NeuralRerankStage(decoder_).chainScore(ctx, path, n, bigram);
}

std::vector<std::pair<int64_t, int64_t>> PinyinEngine::nlmScores(
    const std::vector<std::string>& texts) {
  return NeuralRerankStage(decoder_).nlmScores(caches(), texts);
}

double NeuralRerankStage::nlmUnkPenalty() { return NeuralLM::unkPenalty; }

void NeuralRerankStage::setNlmUnkPenalty(double penalty) { NeuralLM::unkPenalty = penalty; }

std::vector<ScoredPath> NeuralRerankStage::rerankNeural(
    const DecodeContext& ctx, EngineCaches& caches, std::vector<ScoredPath> paths,
    const NeuralLM& lm, double weight, std::optional<int64_t> limit,
    std::optional<double> backwardsWeight) const {
  const int64_t k = limit ? *limit : ctx.layout().rerankTopK(engine_.tuning());
  const size_t top = k <= 0 ? 0 : std::min(paths.size(), static_cast<size_t>(k));

  std::vector<std::string> texts(top);
  std::vector<size_t> usable;  // indexes into the top, in beam order
  for (size_t i = 0; i < top; ++i) {
    texts[i] = decoder::pathText(paths[i].path);
    if (isAllHan(texts[i])) usable.push_back(i);
  }
  if (usable.size() < 2) return paths;

  std::string context;
  if (engine_.hasLeftContext()) {
    for (const auto& c : engine_.contextChars()) context += c;
  }
  std::vector<std::string> scored;
  scored.reserve(usable.size());
  for (const size_t i : usable) scored.push_back(context + texts[i]);

  // One batched call per model: the prefix cache shares the context and common beginnings.
  EngineProfile* const profile = engine_.profiling();
  const auto forward = neuralLogProbs(lm, caches.forwardStates, scored, profile);
  std::vector<double> s(top, 0.0);
  for (size_t u = 0; u < usable.size(); ++u) {
    s[usable[u]] =
        u < forward.size() ? forward[u] * weight : std::numeric_limits<double>::quiet_NaN();
  }
  const double bw =
      backwardsWeight ? *backwardsWeight : ctx.layout().neuralBackWeight(engine_.tuning());
  const NeuralLM* const nlmBack = engine_.models()->nlmBack.get();
  if (nlmBack && bw > 0) {
    std::vector<std::string> reversed;
    reversed.reserve(scored.size());
    for (const auto& t : scored) reversed.push_back(reversedByCharacter(t));
    const auto backward = neuralLogProbs(*nlmBack, caches.backwardStates, reversed, profile);
    for (size_t u = 0; u < usable.size(); ++u) {
      s[usable[u]] +=
          u < backward.size() ? backward[u] * bw : std::numeric_limits<double>::quiet_NaN();
    }
  }

  // A damaged model can give NaN or infinity (so can an extreme weight): such a path is judged
  // like one the model cannot read, so no non-finite value reaches a conversion or the sort.
  std::erase_if(usable, [&](size_t i) { return !std::isfinite(s[i]); });
  if (usable.size() < 2) return paths;

  if (engine_.debugSwitches().rerank) {
    for (const size_t i : usable) {
      Decoder::debugLog().debug("  rerank {} beam={} nlm={}", platform::Private(texts[i]),
                                platform::Public(paths[i].score),
                                platform::Public(Decoder::truncatedInt(s[i] * 1000)));
    }
  }

  double lowest = s[usable.front()];
  for (const size_t i : usable) lowest = std::min(lowest, s[i]);
  std::vector<bool> isUsable(top, false);
  for (const size_t i : usable) isUsable[i] = true;
  for (size_t i = 0; i < top; ++i) {
    if (!isUsable[i]) s[i] = lowest - kUnusableGap;
  }

  for (size_t i = 0; i < top; ++i) {
    paths[i].score = saturating::add(paths[i].score, Decoder::truncatedInt(s[i] * 1000));
  }
  std::stable_sort(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(top),
                   [](const ScoredPath& a, const ScoredPath& b) { return a.score > b.score; });
  for (size_t i = top; i < paths.size(); ++i) {
    paths[i].score = saturating::sub(paths[i].score, kRestDrop);
  }
  return paths;
}

std::optional<int64_t> NeuralRerankStage::chainScore(DecodeContext& ctx,
                                                     const std::vector<Edge>& path, int64_t n,
                                                     const BigramModel& bigram) const {
  if (ctx.checkCancelled()) return std::nullopt;
  if (ctx.diagForce) return std::nullopt;

  const EngineTuning& tuning = engine_.tuning();
  const StepWeights step = engine_.stepWeights(ctx);
  const bool charModel = engine_.usesCharModel();
  const BigramModel* const wordTri = engine_.models()->wordTri.get();
  const bool triples = wordTri != nullptr && tuning.wordTriWeight > 0;
  const int64_t endMarkerUnigram =
      charModel ? engine_.models()->charLM->unigram(BigramModel::sentenceEnd).value_or(0) : 0;

  // The left context stands in for the previous word of the first edge, never for the word two
  // back.
  Decoder::CharWindow window = engine_.rootCharWindow();
  std::optional<std::string_view> previousWord;
  uint32_t previousHash = 0;
  if (engine_.hasLeftContext()) {
    previousWord = engine_.contextLastWord();
    previousHash = BigramModel::hash(*previousWord);
  }
  std::optional<std::string_view> twoBack;

  int64_t position = 0;
  int64_t total = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const Edge& e = path[i];
    if (e.start != position || e.start >= e.end || e.end > n || !Decoder::isScorableWord(e.word)) {
      return std::nullopt;
    }
    const bool atEnd = e.end == n;
    const uint32_t hw = BigramModel::hash(e.word);
    const Edge adjusted = engine_.stepAdjustedEdge(ctx, e, step, hw);
    const int64_t base = saturating::add(adjusted.score, engine_.innerChatPairBonus(e.word));

    int64_t pair = 0;
    if (previousWord) {
      pair = Decoder::truncatedInt(static_cast<double>(bigram.bonus(previousHash, hw)) *
                                   step.bigramWeight);
      if (twoBack && triples) {
        std::string joined;
        joined.reserve(twoBack->size() + 1 + previousWord->size());
        joined.append(*twoBack).append("|").append(*previousWord);
        if (const auto v = wordTri->lookup(BigramModel::hash(joined), hw)) {
          pair = saturating::add(
              pair, Decoder::truncatedInt(static_cast<double>(*v) * tuning.wordTriWeight));
        }
      }
      pair = saturating::add(pair, engine_.crossChatPairBonus(*previousWord, e.word));
    }

    const auto chars = text::characters(e.word);
    const auto characters = static_cast<int64_t>(chars.size());
    int64_t charTerm = 0;
    if (charModel) {
      const auto hanChars = Decoder::stepHanChars(e, chars);
      if (!hanChars.empty()) {
        const int64_t sum = engine_.stepCharSum(
            ctx, window, hanChars, engine_.innerCharScore(ctx, hanChars), atEnd, endMarkerUnigram);
        charTerm = Decoder::truncatedInt(static_cast<double>(sum) * step.charWeight);
      }
    }

    // The same sums in the same order as the beam search, so even saturated totals agree.
    total = saturating::add(saturating::sub(saturating::add(total, base), step.wordPenalty),
                            saturating::add(pair, charTerm));
    total = saturating::add(total, engine_.longWordStepBonus(ctx, e, characters));
    if (i == 0 && atEnd && tuning.wholeWordBonus > 0 && !ctx.abbrHeavy &&
        Decoder::isWholeWordEdge(e, n)) {
      total = saturating::add(total, tuning.wholeWordBonus);
    }
    total = saturating::add(total, engine_.sentenceFinalParticleBonus(e, n));

    position = e.end;
    twoBack = i > 0 ? previousWord : std::nullopt;
    previousWord = e.word;
    previousHash = hw;
  }
  if (position != n) return std::nullopt;
  return total;
}

std::vector<std::pair<int64_t, int64_t>> NeuralRerankStage::nlmScores(
    EngineCaches& caches, const std::vector<std::string>& texts) const {
  const NeuralLM* const nlm = engine_.models()->nlm.get();
  if (!nlm) return {};
  EngineProfile* const profile = engine_.profiling();
  const auto forward = neuralLogProbs(*nlm, caches.forwardStates, texts, profile);
  std::vector<double> backward(forward.size(), 0.0);
  if (const NeuralLM* const nlmBack = engine_.models()->nlmBack.get()) {
    std::vector<std::string> reversed;
    reversed.reserve(texts.size());
    for (const auto& t : texts) reversed.push_back(reversedByCharacter(t));
    backward = neuralLogProbs(*nlmBack, caches.backwardStates, reversed, profile);
  }
  // A damaged model can give NaN or infinity. No conversion of one is meaningful, and a single
  // made-up value would skew every feature scaled by the list's maximum, so the whole list goes.
  const auto finite = [](double v) { return std::isfinite(v); };
  if (!std::all_of(forward.begin(), forward.end(), finite) ||
      !std::all_of(backward.begin(), backward.end(), finite)) {
    return {};
  }
  std::vector<std::pair<int64_t, int64_t>> out;
  for (size_t i = 0; i < forward.size() && i < backward.size(); ++i) {
    out.emplace_back(Decoder::truncatedInt(forward[i] * 1000),
                     Decoder::truncatedInt(backward[i] * 1000));
  }
  return out;
}

}  // namespace torvik
