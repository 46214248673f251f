#include "IMECore/Engine/KeyLayout.h"

#include <algorithm>

#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Engine/SearchLimits.h"

namespace torvik {
namespace {

// Letters typed syllable by syllable: the plain tuning values, and the stages that read the
// letters as typed (the literal sentence, the long sentence, the live typo correction).
class FullPinyinLayout final : public KeyLayout {
 public:
  Road road() const override { return Road::fullPinyin; }

  int64_t oovPenalty(const EngineTuning& t) const override { return t.oovPenalty; }
  std::optional<double> userBonusScale(const EngineTuning&) const override { return std::nullopt; }
  double wordMix(const EngineTuning& t, int64_t) const override { return t.wordRankMix; }
  StepWeights stepWeights(const EngineTuning& t) const override {
    return {.mix = t.corpusMix,
            .oov = t.oovPenalty,
            .bigramWeight = t.bigramWeight,
            .charWeight = t.charWeight,
            .wordPenalty = t.wordPenalty};
  }
  double sentenceStartWeight(const EngineTuning&) const override { return 0; }
  int64_t contextSingleFloor(const EngineTuning&) const override { return 0; }

  // Only full pinyin keeps several states per key and reserves room for typo paths.
  SearchShape searchShape(const SearchLimits& limits, const EngineTuning& t) const override {
    SearchShape shape{.width = limits.beamWidth,
                      .edgesPerSpan = limits.edgesPerSpan,
                      .statesPerKey = std::max<int64_t>(1, t.fullBeamStateKeep)};
    if (!t.legacyMode) {
      shape.typoReserve = t.typoBeamReserve;
      shape.spanReserve = t.typoSpanReserve < 0 ? shape.typoReserve : t.typoSpanReserve;
    }
    return shape;
  }
  bool fineBeam(const EngineTuning&) const override { return false; }
  std::optional<int64_t> adaptiveBeamMargin(const EngineTuning&) const override {
    return std::nullopt;
  }

  double neuralWeight(const EngineTuning& t) const override { return t.nlmFullWeight; }
  int64_t rerankTopK(const EngineTuning& t) const override { return t.nlmRerankTopK; }
  double neuralBackWeight(const EngineTuning& t) const override { return t.nlmBackWeight; }

  bool runsSubstitutions(const EngineTuning&) const override { return false; }
  bool runsQuadRerank(const EngineTuning&) const override { return false; }
  bool runsFastNeuralRerank(const EngineTuning&) const override { return false; }
  bool keepsLiteralSentence() const override { return true; }
  bool offersLongSentence() const override { return true; }
  bool correctsLive() const override { return true; }
};

// Keypad digits, each standing for several letters: the `t9…` values, each falling back to the
// plain one when empty, and the stages that repair the many readings of a digit string.
class NineKeyLayout final : public KeyLayout {
 public:
  Road road() const override { return Road::nineKey; }

  int64_t oovPenalty(const EngineTuning& t) const override {
    return t.t9OovPenalty.value_or(t.oovPenalty);
  }
  // A digit string matches far more personal words than letters do, so they weigh less.
  std::optional<double> userBonusScale(const EngineTuning& t) const override {
    return t.t9UserBonusScale;
  }
  double wordMix(const EngineTuning& t, int64_t characters) const override {
    return characters >= 2 && t.t9WordMix ? *t.t9WordMix : t.wordRankMix;
  }
  StepWeights stepWeights(const EngineTuning& t) const override {
    return {.mix = t.t9CorpusMix.value_or(t.corpusMix),
            .oov = t.t9OovPenalty.value_or(t.oovPenalty),
            .bigramWeight = t.t9BigramWeight.value_or(t.bigramWeight),
            .charWeight = t.t9CharWeight.value_or(t.charWeight),
            .wordPenalty = t.t9WordPenalty.value_or(t.wordPenalty)};
  }
  double sentenceStartWeight(const EngineTuning& t) const override { return t.t9BosWeight; }
  int64_t contextSingleFloor(const EngineTuning& t) const override { return t.t9CtxSingleFloor; }

  SearchShape searchShape(const SearchLimits& limits, const EngineTuning&) const override {
    return {.width = limits.t9BeamWidth.value_or(limits.beamWidth),
            .edgesPerSpan = limits.t9EdgesPerSpan.value_or(limits.edgesPerSpan)};
  }
  bool fineBeam(const EngineTuning& t) const override { return t.t9FineBeam; }
  std::optional<int64_t> adaptiveBeamMargin(const EngineTuning& t) const override {
    return t.t9AdaptiveBeamMargin;
  }

  double neuralWeight(const EngineTuning& t) const override {
    return t.t9NlmWeight.value_or(t.nlmFullWeight);
  }
  int64_t rerankTopK(const EngineTuning& t) const override {
    return t.t9RerankTopK.value_or(t.nlmRerankTopK);
  }
  double neuralBackWeight(const EngineTuning& t) const override {
    return t.t9NlmBackWeight.value_or(t.nlmBackWeight);
  }

  bool runsSubstitutions(const EngineTuning& t) const override { return t.t9Substitute; }
  bool runsQuadRerank(const EngineTuning& t) const override { return t.t9QuadRerankMix > 0; }
  bool runsFastNeuralRerank(const EngineTuning& t) const override {
    return t.t9FastNeuralTopK >= 2;
  }
  bool keepsLiteralSentence() const override { return false; }
  bool offersLongSentence() const override { return false; }
  bool correctsLive() const override { return false; }
};

}  // namespace

const KeyLayout& KeyLayout::fullPinyin() {
  static const FullPinyinLayout layout;
  return layout;
}

const KeyLayout& KeyLayout::nineKey() {
  static const NineKeyLayout layout;
  return layout;
}

const KeyLayout& KeyLayout::of(Road road) {
  return road == Road::nineKey ? nineKey() : fullPinyin();
}

const KeyLayout& KeyLayout::forMode(QueryRequest::Mode mode) {
  return mode == QueryRequest::Mode::nineKey ? nineKey() : fullPinyin();
}

}  // namespace torvik
