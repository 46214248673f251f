#pragma once

// The last step of the exact query, once its sentences and words are listed: the English words
// the letters may spell, emoji for the leading Chinese candidates, the raw letters when nothing
// covers the input, the hot-word phrases, the date and time candidates, live-correction sentences
// from the decoder's typo side paths and the literal sentence held back by the sentence step, each
// placed at a computed position rather than appended. It reads the query's working state (through
// LateInsertionInput), the engine's tuning, its English and emoji lexicons, its blocked words,
// clock and time zone, and the decode context's key layout.
//
// Made and dropped inside one query, on the thread that runs it.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/TextSet.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

class DecodeContext;
class PinyinEngine;

// What the late insertions of one exact query read: views of the query's working state,
// borrowed for the duration of the call.
struct LateInsertionInput {
  std::string_view input;                            // as typed: apostrophes and letter case kept
  std::span<const std::string> letters;              // the cleaned letters; their count is n
  std::span<const PinyinToken> tokens;               // the segmentation returned beside the lattice
  std::span<const Edge> best;                        // the best decoded path; empty when none
  std::span<const decoder::TypoSidePath> sidePaths;  // the decoder's typo side paths
  std::optional<Candidate> literalSentence;          // the literal sentence held back, if any
};

class LateInsertionStage {
 public:
  // Borrows `engine` for the stage's life.
  explicit LateInsertionStage(const PinyinEngine& engine) : engine_(engine) {}

  // Inserts into `candidates` (updating `seen`) the English words the letters may spell, emoji
  // for the leading Chinese candidates, the raw letters when no candidate consumes all of them,
  // the hot-word phrases, the date and time candidates (at the engine's clockNow() in its
  // timeZone()), live-correction sentences from the side paths and the literal sentence, each at
  // its computed position clamped to the list. Like every other addition, an English word, emoji
  // or raw text that the user or the cloud pack blocked is left out; hot words are placed even
  // when blocked. Does nothing for no letters.
  void insert(const DecodeContext& ctx, const LateInsertionInput& in,
              std::vector<Candidate>& candidates, TextSet& seen) const;

  // One-character texts for which no emoji is looked up (58 entries, built once, thread-safe).
  [[nodiscard]] static const std::set<std::string, std::less<>>& emojiStopChars();

 private:
  const PinyinEngine& engine_;
};

}  // namespace torvik
