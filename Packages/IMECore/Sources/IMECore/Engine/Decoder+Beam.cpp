#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "IMECore/Engine/BeamSearch.h"
#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& c) {
  if (!c) return std::nullopt;
  return std::string_view(*c);
}

}  // namespace

std::string Decoder::spanKey(const Edge& edge) {
  return std::to_string(edge.start) + "-" + std::to_string(edge.end) + "-" + edge.word;
}

Decoder::StepWeights Decoder::stepWeights(const DecodeContext& ctx) const {
  // Abbreviation-heavy input wins over the layout.
  if (ctx.abbrHeavy) {
    return {.mix = tuning_.abbrMix.value_or(tuning_.corpusMix),
            .oov = tuning_.abbrOovPenalty.value_or(tuning_.oovPenalty),
            .bigramWeight = tuning_.abbrBigramWeight.value_or(tuning_.bigramWeight),
            .charWeight = tuning_.abbrCharWeight.value_or(tuning_.charWeight),
            .wordPenalty = tuning_.abbrWordPenalty.value_or(tuning_.wordPenalty)};
  }
  return ctx.layout().stepWeights(tuning_);
}

Edge Decoder::stepAdjustedEdge(const DecodeContext& ctx, const Edge& edge,
                               const StepWeights& weights, uint32_t wordHash) const {
  Edge out = edge;
  out.penalty = 0;
  out.lateCost = 0;
  out.sideOnly = false;
  out.score = stepAdjustedScore(ctx, edge, weights, wordHash);
  return out;
}

int64_t Decoder::stepAdjustedScore(const DecodeContext& ctx, const Edge& edge,
                                   const StepWeights& weights, uint32_t wordHash) const {
  std::optional<int64_t> unigram;
  int64_t bonus = 0;
  if (weights.mix > 0) {
    unigram = corpusUnigram(edge.word, edge.syllables, wordHash);
    if (!edge.syllables.empty()) bonus = userBonus(ctx, edge.word, edge.syllables);
  }
  return beamAdjustedScore(edge, weights.mix, weights.oov, unigram, bonus);
}

bool Decoder::isScorableWord(std::string_view word) {
  // Words holding a scalar beyond the supplementary ideographs (rare symbols, private use) cannot
  // be scored by any table. Only a four-byte sequence can encode one, so most words skip decoding.
  for (const unsigned char b : word) {
    if (b >= 0xF0) {
      for (const char32_t c : text::scalars(word)) {
        if (c > 0x1FFFF) return false;
      }
      return true;
    }
  }
  return true;
}

Decoder::CharWindow Decoder::rootCharWindow() const {
  CharWindow window;
  if (!hasLeftContext()) {
    window.c2 = "^";
    return window;
  }
  const size_t k = ctxChars.size();
  if (k >= 3) {
    window.c0 = ctxChars[k - 3];
    window.c1 = ctxChars[k - 2];
    window.c2 = ctxChars[k - 1];
  } else if (k == 2) {
    window.c0 = "^";
    window.c1 = ctxChars[0];
    window.c2 = ctxChars[1];
  } else {
    window.c1 = "^";
    window.c2 = ctxChars[0];
  }
  return window;
}

std::vector<std::string> Decoder::stepHanChars(const Edge& edge,
                                               std::span<const std::string> characters) {
  std::vector<std::string> out;
  if (edge.syllables.empty()) return out;
  for (const auto& ch : characters) {
    if (text::isHan(ch)) out.push_back(ch);
  }
  return out;
}

int64_t Decoder::innerCharScore(const DecodeContext& ctx,
                                std::span<const std::string> hanChars) const {
  int64_t sum = 0;
  for (size_t i = 0; i + 3 < hanChars.size(); ++i) {
    sum = saturating::add(sum, charScore4(hanChars[i], hanChars[i + 1], hanChars[i + 2],
                                          hanChars[i + 3], *models_->charLM, ctx.abbrHeavy));
  }
  return sum;
}

int64_t Decoder::stepCharSum(const DecodeContext& ctx, CharWindow& window,
                             std::span<const std::string> hanChars, int64_t innerScore, bool atEnd,
                             int64_t endMarkerUnigram) const {
  // Characters from the fourth on see only characters of their own word, which innerScore holds;
  // the window still moves through all of them so the next word sees the right history.
  int64_t sum = innerScore;
  for (size_t k = 0; k < hanChars.size(); ++k) {
    if (k <= 2) {
      sum = saturating::add(sum, charScore4(view(window.c0), view(window.c1), view(window.c2),
                                            hanChars[k], *models_->charLM, ctx.abbrHeavy));
    }
    window.c0 = std::move(window.c1);
    window.c1 = std::move(window.c2);
    window.c2 = hanChars[k];
  }
  if (atEnd) {
    sum = saturating::add(sum, charScore4(view(window.c0), view(window.c1), view(window.c2), "$",
                                          *models_->charLM, ctx.abbrHeavy));
    sum = saturating::sub(sum, endMarkerUnigram);
  }
  return sum;
}

bool Decoder::isWholeWordEdge(const Edge& edge, int64_t n) {
  if (edge.start != 0 || edge.end != n || edge.penalty != 0 || edge.lateCost != 0 ||
      edge.syllables.size() <= 2) {
    return false;
  }
  const auto chars = text::characters(edge.word);
  if (chars.size() != edge.syllables.size()) return false;
  const auto& function = functionChars();
  return std::none_of(chars.begin(), chars.end(),
                      [&](const std::string& c) { return function.contains(c); });
}

int64_t Decoder::longWordStepBonus(const DecodeContext& ctx, const Edge& edge,
                                   int64_t characters) const {
  if (tuning_.longWordBonus > 0 && !ctx.abbrHeavy && characters >= 4 &&
      static_cast<int64_t>(edge.syllables.size()) == characters) {
    return tuning_.longWordBonus;
  }
  return 0;
}

std::vector<Decoder::ScoredPath> Decoder::beamSearch(
    DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
    int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
    const std::optional<std::string>& memoKey) const {
  return searchBeams(ctx, caches, lattice, n, bigram, incremental, memoKey, &ctx.typoSidePaths);
}

std::vector<Decoder::ScoredPath> Decoder::searchBeams(
    DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
    int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
    const std::optional<std::string>& memoKey, std::vector<TypoSidePath>* sidePaths) const {
  if (auto* profile = profiling()) profile->add("beam.calls");
  if (n < 0) return {};
  BeamSearch search(*this, ctx, caches, lattice, n, bigram);
  // A memo of an earlier search lets this one share its pruned edge groups and the beams only
  // they reach.
  search.findMemo(incremental, memoKey);
  // The edges each step may take: the best of every span, the typo reserves and their word facts.
  if (!search.pruneLattice()) return {};
  search.keepForcedEdgesOnly();
  search.collectWholeWords();
  // The beams the memo still holds, then the root that every other path grows from.
  search.resumeFromMemo();
  search.plantRoot();
  // Bounds that let a step that cannot enter a full beam skip its table searches.
  search.settleCeilings();
  if (!search.extendAll()) return {};
  auto out = search.answer(sidePaths);
  search.storeMemo(memoKey);
  return out;
}

}  // namespace torvik
