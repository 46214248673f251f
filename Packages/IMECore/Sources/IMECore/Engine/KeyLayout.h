#pragma once

#include <cstdint>
#include <optional>

#include "IMECore/Engine/QueryRequest.h"

namespace torvik {

struct EngineTuning;
struct SearchLimits;

// The weights one search step scores an edge with. The abbreviation-heavy search has its own
// (Decoder::stepWeights()); every other search takes its layout's.
struct StepWeights {
  double mix = 0;           // corpus share of the edge adjustment
  int64_t oov = 0;          // cost of a longer word the corpus does not know
  double bigramWeight = 0;  // word-pair weight
  double charWeight = 0;    // character n-gram weight
  int64_t wordPenalty = 0;  // cost of every word
};

// The beam's widths and reserves that depend on the layout (the abbreviation-heavy search sets
// its own over them).
struct SearchShape {
  int64_t width = 0;
  int64_t edgesPerSpan = 0;
  int64_t statesPerKey = 1;
  int64_t typoReserve = 0;
  int64_t spanReserve = 0;
};

// The keyboard a query was typed on, as the decoder sees it: everything in which the full-pinyin
// and the nine-key roads differ is a question to this object, so the stages ask it rather than
// test the mode themselves. Its answers read the tuning as it stands (a nine-key `t9…` optional
// that is empty falls back to the plain value, exactly as the tuning says).
//
// Double pinyin is not a layout of its own: the session translates its keys to full pinyin
// (ShuangpinScheme) and asks a full-pinyin query with typo edges and alternatives off, so it
// travels the full-pinyin layout.
//
// The two layouts are process-wide constants without state; any thread may ask them.
class KeyLayout {
 public:
  // Which road a query travels: the syllable lattice of letters, or the keypad lattice of digits.
  enum class Road : uint8_t { fullPinyin, nineKey };

  [[nodiscard]] static const KeyLayout& fullPinyin();
  [[nodiscard]] static const KeyLayout& nineKey();
  [[nodiscard]] static const KeyLayout& of(Road road);
  // The layout a request of `mode` is decoded in.
  [[nodiscard]] static const KeyLayout& forMode(QueryRequest::Mode mode);

  virtual ~KeyLayout() = default;

  [[nodiscard]] virtual Road road() const = 0;

  // ---- Scoring values ---------------------------------------------------------------------------

  // The cost of a longer word the corpus does not know.
  [[nodiscard]] virtual int64_t oovPenalty(const EngineTuning& tuning) const = 0;
  // The factor a personal word's bonus is scaled by; none: it stands as it is.
  [[nodiscard]] virtual std::optional<double> userBonusScale(const EngineTuning& tuning) const = 0;
  // The corpus share of a word's rank, for a word of `characters` characters.
  [[nodiscard]] virtual double wordMix(const EngineTuning& tuning, int64_t characters) const = 0;
  // The search step's weights (outside the abbreviation-heavy search).
  [[nodiscard]] virtual StepWeights stepWeights(const EngineTuning& tuning) const = 0;
  // The weight of the sentence-start character score; 0: none.
  [[nodiscard]] virtual double sentenceStartWeight(const EngineTuning& tuning) const = 0;
  // The lowest a single character's context score may fall to (as a positive cost); below 1: no
  // floor.
  [[nodiscard]] virtual int64_t contextSingleFloor(const EngineTuning& tuning) const = 0;

  // ---- The search -------------------------------------------------------------------------------

  // The beam's widths and reserves (outside the abbreviation-heavy search).
  [[nodiscard]] virtual SearchShape searchShape(const SearchLimits& limits,
                                                const EngineTuning& tuning) const = 0;
  // Whether each key's states are kept in fine score order.
  [[nodiscard]] virtual bool fineBeam(const EngineTuning& tuning) const = 0;
  // How far below the best a state may fall before the beam drops it; none: no such margin.
  [[nodiscard]] virtual std::optional<int64_t> adaptiveBeamMargin(
      const EngineTuning& tuning) const = 0;

  // ---- The neural rerank ------------------------------------------------------------------------

  // The full rerank's forward weight.
  [[nodiscard]] virtual double neuralWeight(const EngineTuning& tuning) const = 0;
  // How many of the top paths the rerank scores when its caller sets no limit.
  [[nodiscard]] virtual int64_t rerankTopK(const EngineTuning& tuning) const = 0;
  // The backward model's weight when the caller sets none.
  [[nodiscard]] virtual double neuralBackWeight(const EngineTuning& tuning) const = 0;

  // ---- The stages only one road runs ------------------------------------------------------------

  // Nine-key: substitution and lead paths around the best segmentations.
  [[nodiscard]] virtual bool runsSubstitutions(const EngineTuning& tuning) const = 0;
  // Nine-key: the 4-gram rerank of the paths.
  [[nodiscard]] virtual bool runsQuadRerank(const EngineTuning& tuning) const = 0;
  // Nine-key: the quick pass's neural reorder of the top paths.
  [[nodiscard]] virtual bool runsFastNeuralRerank(const EngineTuning& tuning) const = 0;
  // Full pinyin: the sentence read exactly as typed kept for the late insertions.
  [[nodiscard]] virtual bool keepsLiteralSentence() const = 0;
  // Full pinyin: a long best sentence stands alone, without alternative sentences.
  [[nodiscard]] virtual bool offersLongSentence() const = 0;
  // Full pinyin: the live typo correction of the best sentence.
  [[nodiscard]] virtual bool correctsLive() const = 0;
};

}  // namespace torvik
