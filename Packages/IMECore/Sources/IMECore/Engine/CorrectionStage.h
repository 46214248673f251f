#pragma once

// The typo correction of a 26-key pinyin query: around the exact query of the typed letters it
// folds in the alternative split of a short run of initials and then shows at most one corrected
// candidate, found by a quick search of one-letter edits or prepared earlier by a deep search of
// the same input. It runs once per 26-key query, between the query's two cancellation checks and
// before the post stages; the deep search runs only when asked for. It reads the engine's tuning,
// its user lexicon for the personal bonus and the exact query's answers, and writes nothing of the
// engine but the prepared deep correction and, through the decodes it runs, the engine's caches
// and its last recorded decode.
//
// A stage is made on the spot by whoever runs it and dropped after the call; it borrows the engine
// for that time. Engine thread only, like the engine.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

class DecodeContext;
class PinyinEngine;
struct EngineTuning;

// What the split-initials search found.
struct SplitInitialsFinding {
  // The forced split's candidate to show; none when it does not win.
  std::optional<Candidate> alternative;
  // For one letter followed by one partial piece, the forced split's first
  // `vowelPairExtraCount` + 1 whole-input words, shown after the alternative; else empty.
  std::vector<Candidate> vowelPairExtras;
  // Whether the forced query ran at all.
  bool queried = false;
};

// What the fast correction found: the candidate and how the edit that made it was judged.
struct FastCorrectionFinding {
  std::optional<Candidate> candidate;
  // The letters passed the shape tests and the edits were searched.
  bool searched = false;
  // The edit kept the length (a neighbour key or a swap).
  bool sameLength = false;
  // Under path scoring: the edit's best path score less its prior (and piece cost).
  std::optional<int64_t> adjusted;
  // Under path scoring: the edit removed a doubled letter.
  bool dup = false;
};

class CorrectionStage {
 public:
  // Borrows `engine` for the stage's life.
  explicit CorrectionStage(PinyinEngine& engine);

  // The corrected 26-key composition: the exact result of `input` with the split-initials
  // alternative and extras folded in, then at most one typo correction (fast, or the deep one
  // prepared for this very input), marked "纠错" and consuming every letter, at index 0 or 1.
  // `preedit` and `bestScore` are the exact result's.
  [[nodiscard]] CompositionResult queryCorrected(DecodeContext& ctx, std::string_view input);

  // The alternative split of a short run of initials that the lattice does not try on its own
  // (zhd as z'h'd; wgde as w'g'd'e, a, e and o then standing for syllables; ad as a'd), for
  // `input` as typed and `over`, the ordinary result of that input. Runs queryExact() at most
  // once, in a context of its own that reads a bare vowel as an initial for a vowel split. The
  // alternative is the forced split's first whole-input sentence (or word, for a vowel split) when
  // its score, credited `splitInitialBonus` per extra character, beats `over`; without a score in
  // `over` it wins without comparison. Nothing is queried (and nothing found) in legacy mode, for
  // an apostrophe, fewer than 2 or more than 10 characters, or a shape that no split fits.
  [[nodiscard]] SplitInitialsFinding splitInitialsAlternative(DecodeContext& ctx,
                                                              std::string_view input,
                                                              const CompositionResult& over);

  // The best whole-input candidate of a one-letter edit (neighbour key, swap, removal, insertion)
  // near the pieces of `letters` that are not whole syllables, each edit tried through
  // queryExact() within `fastCorrectionBudget` queries, in contexts of its own without neural
  // rerank; the legacy search in legacy mode (whose finding holds only the candidate). The
  // candidate keeps the consumed count and comment its query gave. Reads only `result.bestScore`
  // (the exact result of `letters`). Nothing is found for letters other than a to z, a single
  // token, bare initials, more than four broken pieces, a whole-syllable input, or one broken
  // only at its end that is longer than 18 letters.
  [[nodiscard]] FastCorrectionFinding fastCorrection(DecodeContext& ctx, std::string_view letters,
                                                     const CompositionResult& result);
  // The legacy-mode search: neighbour keys and swaps near the first three broken pieces, edits
  // that split into whole syllables only, compared by candidate score, without budget. None for
  // letters other than a to z.
  [[nodiscard]] std::optional<Candidate> legacyFastCorrection(DecodeContext& ctx,
                                                              std::string_view letters);

  // The deep correction of `input`: every one-letter edit at every position that splits into
  // whole syllables, queried without budget, kept when it beats the typed letters by the
  // acceptance margin; the candidate then consumes every letter and carries the comment "纠错".
  // A completed search stores (input, result) as the engine's prepared correction, and a later
  // call for the same input returns the stored result without querying. The searches run without
  // neural rerank. None without storing when the request is cancelled (then the context is
  // cancelled), when `typoCorrection` is off, or for an input that is not 3 to 14 letters a to z.
  [[nodiscard]] std::optional<Candidate> prepareCorrection(DecodeContext& ctx,
                                                           std::string_view input);

  // Every decoded path of `input`: its words run together and its score, best first, decoded as
  // abbreviation-heavy when the input is. Diagnostics only.
  [[nodiscard]] std::vector<std::pair<std::string, int64_t>> diagPaths(std::string_view input);
  // The best path score of queryExact(input) while the decoder is asked to force the path
  // `force` (its characters; none asks nothing) in `mode`. Diagnostics only.
  [[nodiscard]] std::optional<int64_t> diagBestScore(std::string_view input,
                                                     std::optional<std::string_view> force,
                                                     int64_t mode);

  // The small shared pieces of the searches. Those that read the engine take it, so that a const
  // engine can answer them without making a stage.

  // True when no token's text holds any of "aeiouv": an input of bare initials and consonant
  // clusters (also true for no tokens).
  [[nodiscard]] static bool isPureAbbreviation(std::span<const PinyinToken> tokens);
  // The first sentence or word candidate that consumes exactly `length` letters; none when there
  // is none.
  [[nodiscard]] static std::optional<Candidate> bestFullCandidate(const CompositionResult& result,
                                                                  int64_t length);
  [[nodiscard]] static std::optional<Candidate> bestFullCandidate(
      std::span<const Candidate> candidates, int64_t length);
  // Whether the letter at `at` may be removed by a correction: it doubles a neighbour, or the
  // neighbour rule is off (`fixDeleteNeedsNeighbor` off or legacy mode), or a neighbour is one of
  // its keyboard neighbours. False for an index outside `letters`.
  [[nodiscard]] static bool deletable(const EngineTuning& tuning, std::string_view letters,
                                      int64_t at);
  // The path-score cost of an edit kind, clamped to 0 ... 3: `fixPriorSame` (substitution or
  // swap), `fixPriorDup` (doubled letter removed), `fixPriorDelete`, `fixPriorInsert`.
  [[nodiscard]] static int64_t fixPrior(const EngineTuning& tuning, int64_t kind);
  // The neighbouring keys of one character (a lower-case ASCII letter), in the order of
  // Decoder::qwertyNeighbors(); "" for any other text.
  [[nodiscard]] static std::string neighborKeys(std::string_view character);
  // The part of the candidate's score owed to the user lexicon: its own bonus when the user has
  // used the whole reading, else the sum over its learned pieces (pieces used at least twice).
  // 0 without one syllable per character.
  [[nodiscard]] static int64_t personalBonus(const PinyinEngine& engine, const DecodeContext& ctx,
                                             const Candidate& candidate);

 private:
  // Whether `text` holds none of the letters "aeiouv".
  [[nodiscard]] static bool isVowelFree(std::string_view text);
  // queryExact(sub, text) for a correction search, announced to the engine's correction-query
  // observer first.
  [[nodiscard]] CompositionResult correctionQuery(DecodeContext& sub, std::string_view text);

  PinyinEngine& engine_;
  const EngineTuning& tuning_;
};

}  // namespace torvik
