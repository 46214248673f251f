#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/DecodeContext.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCaches.h"
#include "IMECore/Engine/NineKeyDecoderView.h"

namespace torvik {

class BigramModel;

// The nine-key (T9) decoder: keypad digits to candidates. It owns what is particular to keys
// (the syllable tables by key string, key-string word hits, the keypad lattice with its typo
// edges, the composition query, the syllable strip and its own decode steps between the shared
// beam search and neural rerank) and uses the engine for everything else: the same data, tuning and
// caches, the same word ranks and the same beam search, all reached through the engine's
// NineKeyView (its header lists them). Nine-key steps run in contexts in nine-key mode.
//
// Ownership: made and owned by its engine, which it refers to without owning; it lives exactly as
// long as the engine. Threads: as the engine.
class NineKeyDecoder final {
 public:
  using Hit = decoder::Hit;
  using ScoredPath = decoder::ScoredPath;
  using T9PinyinChoice = decoder::T9PinyinChoice;

  explicit NineKeyDecoder(PinyinEngine& engine) : engine_(engine), tuning_(engine_.tuning()) {}
  NineKeyDecoder(const NineKeyDecoder&) = delete;
  NineKeyDecoder& operator=(const NineKeyDecoder&) = delete;

  // ---- Tables, hits, lattice and composition query ---------------------------------------------

  // A nine-key unit is one element of the cleaned input: a keypad digit, or a lower-case letter
  // where the user fixed the reading. A key string is a text of the digits "2" to "9".

  // Syllable text to weight, and key string to syllables (most popular first), both ordered by
  // key so walks over them are reproducible.
  using SyllableWeights = decltype(EngineCaches::t9SyllablePopularity)::value_type;
  using SyllablesByKeys = decltype(EngineCaches::t9SyllablesByKeys)::value_type;

  // Popularity of a syllable that neither the trailer index nor the lexicon weighs.
  static constexpr int64_t kUnknownSyllablePopularity = -30000;
  // Score of the single-unit edge that keeps every reachable nine-key position connected.
  static constexpr int64_t kT9FillerEdgeScore = -40000;

  // The key string of a text, or of units: each character through PinyinEngine::t9Digit()
  // (characters without a key are kept as they are). Pure; any thread.
  [[nodiscard]] static std::string t9KeyString(std::string_view text);
  [[nodiscard]] static std::string t9KeyString(std::span<const std::string> units);

  // The weight of every syllable of Syllables::all(): the trailer index's syllable weight when the
  // lexicon has a non-empty table holding it, else the weight of the first lexicon record whose
  // code is exactly the syllable, else kUnknownSyllablePopularity. Built on the first call into
  // the engine's caches (`t9SyllablePopularity`); the reference stays valid until the lexicon
  // is replaced.
  [[nodiscard]] const SyllableWeights& syllablePopularity() const;
  // Every syllable of Syllables::all() except "hm", "hng" and "ng", filed under its key string,
  // most popular first (ties in inventory order). Key strings of no syllable have no entry. Built
  // once, like syllablePopularity() (`t9SyllablesByKeys`).
  [[nodiscard]] const SyllablesByKeys& t9SyllablesByDigits() const;
  // Whether `digits` cuts completely into key strings of syllables (true for ""; false for any
  // character that is not a syllable key). Memoised in `t9SyllabicCache`, which is emptied whole
  // when a new answer would make it hold more than kT9SyllabicCacheLimit + 1 entries.
  [[nodiscard]] bool t9FullySyllabic(std::string_view digits) const;
  // Whether a word read `syllables`, laid over units start ..< spanEnd, keeps every forced
  // boundary strictly inside the span between two of its syllables. Forced boundaries at the
  // ends or outside never reject. Pure.
  [[nodiscard]] static bool boundariesOK(std::span<const std::string> syllables, int64_t start,
                                         const std::set<int64_t>& forced, int64_t spanEnd);
  // Re-orders the leading run of whole-input (ending at `n`), not predicted edges of `items`
  // (edge, rank; in rank order) so that one reading does not fill the head: when the run has more
  // than two items, its first min(run, 40) items are taken greedily by rank less
  // `t9ReadingDiversity` per earlier use of the same reading (at most `t9ReadingDiversityCap`
  // uses, counted once `t9ReadingDiversityFrom` items are placed). `lead` is a reading (syllables
  // joined with spaces) counted as used once. Ranks are never changed; the rest keeps its order.
  [[nodiscard]] std::vector<std::pair<Edge, int64_t>> t9SpreadReadings(
      std::vector<std::pair<Edge, int64_t>> items, int64_t n,
      std::optional<std::string_view> lead) const;

  // The dictionary words for units start ..< end: in exact mode those whose key string equals the
  // span's (system lexicon, cloud pack, confirmed user words), in prediction mode system-lexicon
  // words whose key string continues it (`predict` holding their cost). A letter unit must match
  // the word's code at its place; every forced boundary inside the span must fall between
  // syllables. At most `limit` hits (a limit below 1 gives none), best first, memoised in
  // `exactCache` under a key starting "t9|". A cancelled request (the context cancelled) stores
  // nothing: an exact scan gives what it had gathered, unranked; a prediction scan gives none.
  // Requires 0 <= start <= end <= units.size().
  [[nodiscard]] std::vector<Hit> t9Hits(DecodeContext& ctx, std::span<const std::string> units,
                                        int64_t start, int64_t end, const std::set<int64_t>& forced,
                                        int64_t limit, bool prefix) const;

  // The nine-key word lattice: entry i holds the edges starting at unit i (exact words, predicted
  // words to the end, keypad typo edges), in the order added. Every reachable position gets a way
  // forward (a single-unit filler edge at kT9FillerEdgeScore where nothing else starts). Empty
  // for no units. When the request is cancelled it returns what it built with the context
  // cancelled; the caller must discard it.
  [[nodiscard]] std::vector<std::vector<Edge>> t9Lattice(DecodeContext& ctx,
                                                         std::span<const std::string> units,
                                                         const std::set<int64_t>& forced) const;
  // Appends to `into` the keypad typo edges that start at unit `from`: system-lexicon words of two
  // or more syllables whose key string is one plausible mis-press away from a digit span of 3 to
  // `t9TypoSpanLimit` keys, with the typo's penalty; marks their ends in `reachable` (n + 1
  // entries). Spans never hold a letter, "0", "1" or a forced boundary. Lists are memoised per key
  // string in `t9TypoCache`. Requires 0 <= from < n <= units.size(). On cancellation it stops with
  // the context cancelled and memoises nothing of the interrupted span.
  void addT9TypoEdges(DecodeContext& ctx, std::span<const std::string> units, int64_t from,
                      std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                      const std::set<int64_t>& forced) const;
  // The keys orthogonally next to each key "2" to "9" on a phone keypad, without "0" and "1", in
  // the order they are tried. Built once; any thread.
  [[nodiscard]] static const std::map<char, std::string>& t9Neighbors();

  // The nine-key composition of `raw` (digits, letters fixed from the syllable strip, apostrophes
  // forcing boundaries): the whole-input sentence, alternative sentences, first-key words,
  // abbreviation words, single-syllable words, English words, one emoji, typo corrections (marked
  // "纠错") and as a last resort the keys themselves. `bestScore` is always absent. Input that
  // cleans to nothing gives CompositionResult::empty; a request cancelled before or right after
  // the lattice gives it too, with the context cancelled. The context is put in nine-key mode
  // and given the cleaned units and forced boundaries (`t9Units`, `t9Forced`). Runs no post
  // stages.
  [[nodiscard]] CompositionResult queryT9Base(DecodeContext& ctx, std::string_view raw);
  // Decodes the nine-key lattice `lattice` of the context's `t9Units` (`n` keys) into sentence
  // paths, best first, as the decoder's viterbiPaths() does with the nine-key steps between its
  // two ends: after the beam paths, when the layout runs them, neither rerank is held back and
  // legacy mode is off, the substitutions of up to `t9SubBases` distinct segmentations within
  // `t9SubBaseMargin` of the best and then the lead paths, each new text once, all but the first
  // re-sorted by score; then the 4-gram rerank; then the decoder's neural rerank. Without a
  // word-pair table it is the plain best path alone.
  [[nodiscard]] std::vector<ScoredPath> decodeT9(DecodeContext& ctx,
                                                 const std::vector<std::vector<Edge>>& lattice,
                                                 int64_t n) const;

 private:
  // The steps of t9Hits() over one span, and of queryT9Base() from the decoded paths on, each
  // with the state its steps share (in their own source files).
  class T9HitScan;
  class T9Query;

  // The typo words of the key string `digits` (3 keys or more), each with its penalty; none when
  // the request was cancelled while they were gathered.
  [[nodiscard]] std::optional<std::vector<std::pair<Hit, int64_t>>> t9TypoList(
      DecodeContext& ctx, std::string_view digits) const;

 public:
  // ---- Abbreviations, syllable strip, substitutions, 4-gram rerank and lead paths ---------------

  // The letters printed on a keypad key ("2" "abc" … "9" "wxyz"); empty for any other text.
  [[nodiscard]] static std::string_view t9KeyLetters(std::string_view key);

  // The syllable strip for `raw` (digits, letters fixed from the strip, apostrophes): the
  // syllables that the first run of digits can begin with, longest first (at most six keys) and
  // most popular first within a length, then the letters of the run's first key that are not
  // already shown, all starting at that run's position; finally passed through
  // applyWeTypeT9Choices(). Empty when the input holds no digit, and when the request is
  // cancelled (then the context is cancelled).
  [[nodiscard]] std::vector<T9PinyinChoice> t9PinyinChoices(DecodeContext& ctx,
                                                            std::string_view raw);

  // The words whose syllable initials the keys can spell ("64" as n-h, m-g, …): every letter
  // combination of the keys is looked up in the lexicon's initials index (at most 20000
  // positions each; its 8 heaviest records, earlier records first on equal weights), scored as
  // corpus weight mixed with the record weight (or the record weight less the out-of-vocabulary
  // penalty), plus the user bonus, less 1800 per key. At most 12 word candidates, best first
  // (equal scores keep combination, then weight order), each consuming the key count. Empty for
  // no keys, more than four keys (the combinations would grow fourfold per key), or a key that
  // is not a digit 2 to 9.
  [[nodiscard]] std::vector<Candidate> t9Abbreviations(const DecodeContext& ctx,
                                                       std::span<const std::string> keys) const;

  // Re-scores the first 12 paths with character 4-gram evidence in place of trigram evidence
  // (weighted by (`t9CharWeight`, else `charWeight`) × `t9QuadRerankMix`), sorts them stably by
  // the new scores and appends the rest in input order, each lowered by 1 000 000 (saturating).
  // A path whose text holds a scalar outside U+3400…U+9FFF keeps its score. The list comes back
  // unchanged with fewer than 2 paths, without `charLM` or `charQuad`, or for a weight that is
  // not above 0 (NaN included). Never adds or removes a path.
  [[nodiscard]] std::vector<ScoredPath> rerankT9Quad(std::vector<ScoredPath> paths) const;

  // Near variants of the decoded path `best` over the nine-key lattice `edges` (entry i: the
  // edges starting at key i) of `n` keys: another word for one span (the best `t9SubPerSpan` by
  // rank; a closing sentence-final particle only by another particle), one word for two
  // neighbouring spans (the best 2), and another one-character reading with the same keys for
  // one character (the best `t9SubChars` by character n-grams around it; never one of
  // t9NoLeadChars() first; needs `charLM`, 2 to 14 characters, no predicted edge and one
  // syllable per character). Each variant is scored by chainScore() under `bigram`; unscorable
  // ones are dropped. At most `t9SubKeep` paths (negative counts as 0), best first, ties in the
  // order made; their edges are in the form the beam search returns. Empty without `bigram`, for
  // an empty base or one of more than 12 edges, or when an edge has no syllables. Character
  // readings come from t9Hits() over the context's `t9Units` and `t9Forced`, which must be the
  // keys of `edges`. With `chainCheck` on, every score is also checked against a beam search.
  [[nodiscard]] std::vector<ScoredPath> t9Substitutions(
      DecodeContext& ctx, const std::vector<Edge>& best,
      const std::vector<std::vector<Edge>>& edges, int64_t n,
      const std::shared_ptr<const BigramModel>& bigram) const;
  // The 19 characters that never replace the first character of a sentence (particles and
  // suffixes). Built once; any thread.
  [[nodiscard]] static const std::set<std::string, std::less<>>& t9NoLeadChars();

  // Sentences that begin with another first syllable than the decoded paths `have` do: for each
  // syllable that spells exactly the first L keys (L from min(n - 1, 6) down to 2, most popular
  // first) and starts none of those paths, the lattice of the context's `t9Units` with that
  // syllable's letters in place of its keys is decoded under `bigram` (the beam memo kept in
  // `leadMemos` under the syllable); its best path counts when it has more than one edge or one
  // edge to n, and no edge is predicted or lacks syllables. At most `t9LeadAlternates` paths in
  // the order found (edges as the beam search returns them). Empty when `t9LeadAlternates` is 0
  // or below, for fewer than 4 or more than `t9LeadMaxKeys` keys, when `t9Units` does not hold n
  // units or any of its first six is not a digit, and without `bigram`. A cancelled request stops
  // the search with the paths found so far. The context's `typoSidePaths` stay as they were.
  [[nodiscard]] std::vector<ScoredPath> t9LeadPaths(
      DecodeContext& ctx, const std::vector<ScoredPath>& have, int64_t n,
      const std::shared_ptr<const BigramModel>& bigram) const;

 private:
  // `path` (edges as the beam search returns them) with each edge replaced by the lattice edge
  // it was made from: the one at its start with the same end, word, syllables and prediction
  // whose search adjustment gives it exactly, else the first with those fields; an edge the
  // lattice does not hold stays as it is.
  [[nodiscard]] std::vector<Edge> latticeFormOf(
      const DecodeContext& ctx, const std::vector<Edge>& path,
      const std::vector<std::vector<Edge>>& lattice) const;
  // The character readings step of t9Substitutions(): hands each variant of the lattice-form
  // `base` to `add`.
  void addCharacterSubstitutions(DecodeContext& ctx, const std::vector<Edge>& base, int64_t n,
                                 const std::function<void(std::vector<Edge>)>& add) const;
  // The debug comparison of a chain score with a beam search over the path's own edges; counts
  // into `prof` and prints the first five mismatches. The context's side paths stay as they were.
  void checkChain(DecodeContext& ctx, const std::vector<Edge>& path, int64_t n,
                  const std::shared_ptr<const BigramModel>& bigram,
                  std::optional<int64_t> chain) const;

  // The engine as the nine-key road sees it, and its tuning.
  const PinyinEngine::NineKeyView engine_;
  const EngineTuning& tuning_;
};

}  // namespace torvik
