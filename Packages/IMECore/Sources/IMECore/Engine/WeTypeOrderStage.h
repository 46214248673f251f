#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/WeType/WeTypeT9Order.h"

namespace torvik {

class PinyinEngine;
struct CompositionResult;

// The WeType candidate orders: the head of a candidate list, and the nine-key syllable strip,
// made to follow the order in which WeType presents them for the same keys. On the 26-key road
// it is the post stage "wetypeOrder", the last one run on every corrected result (PostStages.h);
// on the nine-key road the input session applies the digit order and strip to the result of
// queryT9Base() itself, through the engine's forwards. It reads the engine's WeType tables, their
// `weTypeOrderMode`/`weTypeOrderDepth` and `weTypeT9OrderMode`/`weTypeT9OrderDepth`, the left
// context, `disabledStages`, the lexicon (for the readings of texts the engine did not offer) and
// what the user or the cloud pack blocked.
//
// Made on the spot by whoever runs it and dropped after the call; the engine outlives it. Engine
// thread only, like the engine.
class WeTypeOrderStage {
 public:
  explicit WeTypeOrderStage(const PinyinEngine& engine) : engine_(engine) {}

  // Moves WeType's texts for the 26-key input `raw` (lower-case letters a-z only, 1 to 40 of
  // them) to the head of `result.candidates`, in WeType's order, up to `weTypeOrderDepth` texts
  // (negative acts as 0; blocked texts are skipped but counted). A text the engine did not offer
  // is made with the first candidate's score. No candidate is dropped. `weTypeOrderMode` 0 or
  // below turns it off, 1 applies only without left context, 3 keeps a first sentence or word
  // first when there is left context, any other value applies the plain order. Unchanged
  // without the table, for any other raw input, or when the table has no texts for `raw`.
  void apply(CompositionResult& result, std::string_view raw) const;

  // WeType's entry for the digit string `raw` under the engine's settings; none when
  // `weTypeT9OrderMode` is 0 or below, "wetypeT9Order" is in `disabledStages`, the mode is 1 and
  // there is left context, `raw` is not a digit key, there is no table, or the table has no
  // valid entry. The table caches its last answer, failures included, so the order and the strip
  // of one keystroke decode the record once.
  [[nodiscard]] std::optional<WeTypeT9Order::Entry> t9Entry(std::string_view raw) const;

  // Moves WeType's texts for the digit string `raw` to the head of the nine-key `result`, like
  // apply() under `weTypeT9OrderMode`, with at most min(max(`weTypeT9OrderDepth`, 0), 10) items;
  // an item the engine did not offer is added only when the entry describes its candidate. Then
  // rewrites the preedit from the new first candidate. Unchanged without an entry, or when the
  // result has no candidates.
  void applyT9Order(CompositionResult& result, std::string_view raw) const;

  // The syllable strip for the digit string `raw`: the entry's readings first (each at 0), then
  // the given choices whose text is not one of them, in their order. `choices` unchanged without
  // an entry.
  [[nodiscard]] std::vector<decoder::T9PinyinChoice> applyT9Choices(
      std::vector<decoder::T9PinyinChoice> choices, std::string_view raw) const;

  // A candidate for a WeType text the engine did not offer for `raw`, segmented into `tokens`:
  // English when all ASCII; otherwise covering the first h syllables when its h Han characters
  // are fewer than the tokens and make up the whole text, else the whole input; syllables only
  // when the lexicon confirms the reading.
  [[nodiscard]] Candidate makeCandidate(std::string_view text, std::string_view raw,
                                        const std::vector<PinyinToken>& tokens,
                                        int64_t score) const;
  // The lexicon's syllables for `word` read as `syllables` (compared written together); empty
  // when the lexicon has no such entry.
  [[nodiscard]] std::vector<std::string> verifiedSyllables(
      std::string_view word, const std::vector<std::string>& syllables) const;

 private:
  const PinyinEngine& engine_;
};

}  // namespace torvik
