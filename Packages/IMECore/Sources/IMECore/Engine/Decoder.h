#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/DecodeContext.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCaches.h"
#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/ReadingWeights.h"
#include "IMECore/Engine/SearchLimits.h"
#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

namespace platform {
class Logger;
}  // namespace platform

class BigramModel;
class UserLexicon;

// The decoder of one engine: the word hits, typo edges and lattice of the typed letters, the
// word and character scores, the beam search and the decode driver. Every step is const and
// takes the query's DecodeContext and the caches it fills (EngineCaches, the engine's) as
// arguments; the rest of what it reads it borrows from its engine, all named in the constructor:
// the tuning, the language data in place, the user lexicon, the fuzzy rules, the left context
// as the engine derived it, the search limits and developer switches, the profile it counts
// into and the record weights. It sees nothing else of the engine (not the learning, the
// glosses, the audit or the stages, which call it), and nothing of the nine-key decoder, which
// calls it for the steps the roads share and runs its own between them.
//
// Ownership: made once by its engine, which outlives it and owns everything it borrows; the
// engine replaces its model set whole between queries, and the decoder reads whichever is in
// place. Threads: as the engine.
class Decoder {
 public:
  using Hit = decoder::Hit;
  using TouchHint = decoder::TouchHint;
  using TypoSidePath = decoder::TypoSidePath;
  using ScoredPath = decoder::ScoredPath;
  using BeamState = decoder::BeamState;
  using BeamConfig = decoder::BeamConfig;
  using BeamMemo = decoder::BeamMemo;

  Decoder(const EngineTuning& tuning, const std::shared_ptr<const ConversionModels>& models,
          const std::unique_ptr<UserLexicon>& user, const FuzzyOptions& fuzzy,
          const std::vector<std::string>& contextChars, const std::string& contextLastWord,
          EngineCaches& caches, const SearchLimits& limits, const DeveloperSwitches& developer,
          EngineProfile& profile,
          const std::atomic<std::shared_ptr<const RecordReadingWeights>>& recordWeights)
      : tuning_(tuning),
        models_(models),
        user_(user),
        fuzzy_(fuzzy),
        ctxChars(contextChars),
        ctxLastWord(contextLastWord),
        caches_(caches),
        limits_(limits),
        developer_(developer),
        profile_(profile),
        recordWeights_(recordWeights) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  [[nodiscard]] const EngineTuning& tuning() const { return tuning_; }
  [[nodiscard]] const std::shared_ptr<const ConversionModels>& models() const { return models_; }

  [[nodiscard]] const Lexicon& lexicon() const { return *models_->lexicon; }
  [[nodiscard]] const UserLexicon& user() const { return *user_; }
  [[nodiscard]] const std::shared_ptr<const CloudLexicon>& cloud() const { return models_->cloud; }
  // Whether a word-pair table is in place: hits are ordered by the corpus blend only then.
  [[nodiscard]] bool hasWordTable() const { return models_->bigram != nullptr; }
  [[nodiscard]] FuzzyOptions fuzzy() const { return fuzzy_; }
  [[nodiscard]] const SearchLimits& searchLimits() const { return limits_; }
  [[nodiscard]] const DeveloperSwitches& developerSwitches() const { return developer_; }
  // The Han characters at the end of the left context's last sentence, and the last word they
  // split into, as the engine derived them.
  [[nodiscard]] const std::vector<std::string>& contextChars() const { return ctxChars; }
  [[nodiscard]] const std::string& contextLastWord() const { return ctxLastWord; }

  // Whether left context takes part in scoring: `useContext` on, context characters present and
  // legacy mode off.
  [[nodiscard]] bool hasLeftContext() const {
    return tuning_.useContext && !ctxChars.empty() && !tuning_.legacyMode;
  }

  // The tables reading weights are made from now, the brand floor asked of this decoder only when
  // needed.
  [[nodiscard]] ReadingWeightSources readingSources() const;

  // ---- Word hits, abbreviations, word ranks, typo edges and the lattice ---------------------

  using TokenMatcher = decoder::TokenMatcher;
  using Lattice = decoder::Lattice;

  // Score of the bare-letter edge that keeps every reachable position connected.
  static constexpr int64_t kFallbackEdgeScore = -40000;

  // Lexicon entries asked for at the first letter (inner stretches ask `midExactLimit`).
  static constexpr int64_t kFirstExactLimit = 160;

  // Abbreviation hits asked for a span at the first token (inner spans ask `midAbbrLimit`).
  static constexpr int64_t kFirstAbbrLimit = 80;

  // `value` toward zero as an integer; NaN gives 0 and values beyond the int64_t range saturate,
  // so no tuning value can make a conversion undefined.
  [[nodiscard]] static int64_t truncatedInt(double value);

  // The words spelled exactly by `code` (lower-case pinyin letters, no separators): at most
  // `limit` system-lexicon entries in stored order, then every cloud word and every confirmed
  // user item, each scored with its personal bonus, best first (equal scores keep that order).
  // The list is cached in `caches` (the engine's caches(), handed in by the query that decodes)
  // under code + "#" + limit; the reference stays valid until the next clearCache(), trimCache()
  // or invalidateCaches().
  [[nodiscard]] const std::vector<Hit>& exactHits(const DecodeContext& ctx, EngineCaches& caches,
                                                  std::string_view code, int64_t limit) const;

  // The personal bonus of a word under a reading: 0 below two uses; scaled by
  // `t9UserBonusScale` in nine-key mode and to 3/10 for a single character.
  [[nodiscard]] int64_t userBonus(const DecodeContext& ctx, std::string_view word,
                                  std::span<const std::string> syllables) const;

  // The weight of a user item (word, use count) under `code` before its bonus: the lexicon's or
  // the cloud pack's weight of the word under the code, else a low weight that a long word used
  // at most once lowers further by `userChunkPenalty` per character beyond the third.
  [[nodiscard]] int64_t userBaseWeight(std::string_view word, int64_t count,
                                       std::string_view code) const;

  // The lexicon weight of `word` among the first 2000 entries whose code is exactly `code`.
  [[nodiscard]] std::optional<int64_t> builtinWeight(std::string_view word,
                                                     std::string_view code) const;
  [[nodiscard]] bool hasBuiltinWord(std::string_view word) const;
  [[nodiscard]] bool hasBuiltinReading(std::string_view word,
                                       std::span<const std::string> syllables) const;

  // The corpus weight of a word under a reading, raised or lowered by the cloud pack and the
  // shipped floor table. `hash` is the word's FNV-1a hash when the caller has it. Empty syllables
  // give the plain corpus weight. Answers for a reading are kept in `readingWeightMemo`.
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::span<const std::string> syllables,
                                                     std::optional<uint32_t> hash) const;

  // The memo of corpusUnigram's answers for readings, emptied first when a table it was filled
  // from has been replaced or it is full.
  [[nodiscard]] EngineCaches::ReadingScores& readingWeightMemo() const;

  // Files `weight` in the memo as corpusUnigram's answer for the reading, unless it holds one.
  void rememberReadingWeight(std::string_view word, std::span<const std::string> syllables,
                             std::optional<int64_t> weight) const;

  // The record weights when they are built and were built from the tables in place; else null.
  [[nodiscard]] std::shared_ptr<const RecordReadingWeights> recordWeights() const;

  // corpusUnigram under the reading `code` (syllables written together), without the memo.
  [[nodiscard]] std::optional<int64_t> readingWeight(std::string_view word, std::string_view code,
                                                     std::optional<uint32_t> hash) const;

  // The plain corpus weight of a word: the word table's unigram (brand words at least
  // hotFloor()), else the larger of the cloud and floor-table word weights. None without the
  // word table.
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::optional<uint32_t> hash) const;

  // The decoder's function characters (36 single characters): words holding one get no
  // whole-word bonus.
  [[nodiscard]] static const std::set<std::string, std::less<>>& functionChars();

  // The matcher of one typed token; `isLast` marks the input's last token (prefixes allowed).
  [[nodiscard]] TokenMatcher matcher(const PinyinToken& token, bool isLast) const;

  // The cost of one syllable (ASCII letters) against a matcher; none when no variant fits.
  [[nodiscard]] static std::optional<int64_t> match(std::string_view syllable,
                                                    const TokenMatcher& matcher);

  // lexicon()->abbrRange(initials, false), remembered in the caches across key presses.
  [[nodiscard]] IndexRange abbrRangeOf(EngineCaches& caches, const std::string& initials) const;

  // The words with one syllable per token, each syllable beginning with what was typed for its
  // token (or a fuzzy spelling of it). `lastIndex` is the start of the input's last token. At most
  // `limit` hits, ordered by a corpus blend of their scores; the completion cost of a cut-short
  // last syllable is kept in `predict`. Cached like exactHits(), with the same lifetime.
  [[nodiscard]] const std::vector<Hit>& abbrHits(const DecodeContext& ctx, EngineCaches& caches,
                                                 std::span<const PinyinToken> tokens,
                                                 int64_t lastIndex, int64_t limit) const;

  // The rank of a one-word edge: corpus weight (plus the reading share of a single character)
  // mixed with the edge score, the user bonus added back, less the edge's costs. The reading
  // shares it asks are remembered in `caches` (the engine's caches()).
  [[nodiscard]] int64_t rankScore(const DecodeContext& ctx, EngineCaches& caches,
                                  const Edge& edge) const;

  // 1000 × ln of the share of `syllable` among the lexicon readings of `word` (0 or below);
  // memoised in the `shareCache` of `caches`.
  [[nodiscard]] int64_t readingLogShare(EngineCaches& caches, std::string_view word,
                                        std::string_view syllable) const;

  // The floor of the brand words: the word table's unigram of "外卖" less 1500, or none without
  // it. Worked out once for each word table, and kept in the engine's caches.
  [[nodiscard]] std::optional<int64_t> hotFloor() const;
  [[nodiscard]] static const std::set<std::string, std::less<>>& hotBrands();

  // Internet abbreviations typed as letters, to the words they stand for.
  [[nodiscard]] static const std::map<std::string, std::vector<std::string>, std::less<>>&
  hotWords();

  // The keys around a lower-case letter on a QWERTY keyboard, in a fixed order; empty for any
  // other character.
  [[nodiscard]] static std::string_view qwertyNeighbors(char letter);

  // The letters with one letter edit undone: a repeated letter dropped (any letter but the first
  // when `duplicatesOnly` is off, as `editDupOnly` says), then each of "aeiouhngr" inserted after
  // the first letter, in order, repeats included. `letters` must not be empty.
  [[nodiscard]] static std::vector<std::string> editVariants(std::string_view letters,
                                                             bool duplicatesOnly = true);

  // The syllables that accented speech confuses with `syllable` under `accentKinds`, each a
  // syllable different from it.
  [[nodiscard]] std::vector<std::string> accentVariants(std::string_view syllable) const;

  // Whether some code of the lexicon, the user lexicon or the cloud pack begins with `letters`.
  [[nodiscard]] bool anySourceHasCodePrefix(std::string_view letters) const;

  // A typo penalty of a neighbour-key hit at letter `at`, lowered when the request's touch hints
  // say the touch leaned toward the substituted key, raised when it landed on the struck key's
  // centre. Hints count only when there is one per letter of the input (`letters`).
  [[nodiscard]] int64_t touchAdjusted(const DecodeContext& ctx, int64_t penalty, const Hit& hit,
                                      int64_t at, int64_t letters) const;

  // Appends to `into` the typo edges that start at letter `from` of `chars` (n letters): the
  // live tail, one-syllable words of respelled spans of 1 to 6 letters, and longer words of
  // respelled spans of 3 to 12 letters; marks their ends in `reachable` (n + 1 entries). Requires
  // 0 <= from < n <= chars.size(). On cancellation it stops with the context cancelled, keeps
  // what it appended and caches nothing of the interrupted span.
  void addTypoEdges(DecodeContext& ctx, EngineCaches& caches, std::span<const std::string> chars,
                    int64_t from, std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                    const std::set<int64_t>& forced) const;

  // The live-tail pass of addTypoEdges(): side-only edges from `from` to n for words that spell a
  // respelling of the whole rest of the input. Same contract; a cancelled pass appends nothing.
  void addTailTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                        std::span<const std::string> chars, int64_t from, std::vector<Edge>& into,
                        std::vector<bool>& reachable, int64_t n,
                        const std::set<int64_t>& forced) const;

  // Whether addTypoEdges() runs the live-tail pass from `from` in an input of n letters.
  [[nodiscard]] bool hasLiveTailTypos(int64_t from, int64_t n) const;

  // The one-syllable and the word passes of addTypoEdges(), each only for the spans that end at
  // `fromEnd` or later (0 for all). Same contract.
  void addSyllableTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                            std::span<const std::string> chars, int64_t from,
                            std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                            const std::set<int64_t>& forced, int64_t fromEnd) const;
  void addWordTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                        std::span<const std::string> chars, int64_t from, std::vector<Edge>& into,
                        std::vector<bool>& reachable, int64_t n, const std::set<int64_t>& forced,
                        int64_t fromEnd) const;

  // The word lattice of the cleaned letters `chars` with the forced boundaries `forced`. Every
  // reachable position gets a way forward (a bare-letter edge where nothing else starts). When the
  // request is cancelled it returns the partial lattice with the context cancelled and without
  // trimming the caches; the caller must then discard it. The hits, typo edges and the lattice
  // memo are read from and kept in `caches` (the engine's caches()).
  [[nodiscard]] Lattice buildLattice(DecodeContext& ctx, EngineCaches& caches,
                                     std::span<const std::string> chars,
                                     const std::set<int64_t>& forced) const;

  // Hands the lists of the lattice that build `serial` made to the lattice memo, once the query
  // that built it is done with them; nothing when another build has replaced the memo since.
  void keepLattice(EngineCaches& caches, uint64_t serial, Lattice& lattice) const;

  // ---- Character scores and left context -----------------------------------------------------

  // Lead text -> the words that typically follow it in chat. Keys and members are whole texts.
  using ChatPairTable = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

  // Score of the character `c` after `p1` (just before it) and `p2` (before that), each one
  // character or absent. `model` (borrowed for the call; the callers pass `charLM`) gives unigrams
  // and pairs, `charTri` gives triples, each order backing off to the one below; a character that
  // no table knows scores BigramModel::kUnknownLogProb plus any back-off found. Without `p1` the
  // result is the unigram of `c` and `p2` is ignored. At most five table searches, no scaling.
  [[nodiscard]] int64_t charScore(std::optional<std::string_view> p2,
                                  std::optional<std::string_view> p1, std::string_view c,
                                  const BigramModel& model) const;

  // charScore with one more character `p3` in front: answered from `charQuad` (backing off to
  // charScore) only when `forceQuad` is set (the callers set it for abbreviation-heavy input),
  // `p3`, `p2` and `p1` are all present and `charQuad` is loaded; otherwise exactly
  // charScore(p2, p1, c, model). Answers from `charLM` are kept in the character-score memo.
  [[nodiscard]] int64_t charScore4(std::optional<std::string_view> p3,
                                   std::optional<std::string_view> p2,
                                   std::optional<std::string_view> p1, std::string_view c,
                                   const BigramModel& model, bool forceQuad) const;

  // No charScore4(..., *charLM, forceQuad) is above this: worked out from the largest scores and
  // back-off weights the tables hold. It holds for every character, as none hashes to one of the
  // tables' reserved token halves (which would read a back-off weight as a score). None without
  // `charLM`.
  [[nodiscard]] std::optional<int64_t> charScore4Ceiling(bool forceQuad) const;

  // charScore4(..., *charLM, forceQuad) when the memo already holds it, for characters given as
  // the beam's window characters (decoder::kNoWindowChar for none; `c` is present); null when it
  // does not, or when a character is too long to be packed.
  [[nodiscard]] const int64_t* memoCharScore4(uint32_t p3, uint32_t p2, uint32_t p1, uint32_t c,
                                              bool forceQuad) const;

  // charScore4 without the memo; `quad` says whether `charQuad` answers.
  [[nodiscard]] int64_t uncachedCharScore4(std::optional<std::string_view> p3,
                                           std::optional<std::string_view> p2,
                                           std::optional<std::string_view> p1, std::string_view c,
                                           const BigramModel& model, bool quad) const;

  // The token hash of one character (or marker) in the character tables: FNV-1a of its UTF-8.
  [[nodiscard]] static uint32_t charHash(std::string_view character);

  // `edge` as the beam search scores it, given the corpus unigram of its word (none when the
  // corpus does not know it) and its user bonus (0 for an edge without syllables). With `mix` not
  // above 0 the unigram and bonus are ignored and the score is score - penalty - lateCost. Else a
  // known word scores trunc(U*mix + (1 - mix)*(score - bonus) + keep) - penalty - lateCost, where
  // keep = bonus * `sentenceUserBonus` for an edge without penalty (else 0); an unknown
  // one-character word keeps score - penalty - lateCost; an unknown longer word scores
  // score - bonus + trunc(keep) - `oov` - penalty - lateCost. Conversions saturate (NaN gives 0).
  // The copy keeps start, end, word, syllables and predicted, with penalty 0, lateCost 0 and
  // sideOnly false.
  [[nodiscard]] Edge beamAdjustedEdge(const Edge& edge, double mix, int64_t oov,
                                      std::optional<int64_t> unigram, int64_t userBonus) const;

  // The score alone of beamAdjustedEdge(), without copying the edge.
  [[nodiscard]] int64_t beamAdjustedScore(const Edge& edge, double mix, int64_t oov,
                                          std::optional<int64_t> unigram, int64_t userBonus) const;

  // The fixed chat-pair table and the ten sentence-final particles, built once on first use
  // (thread-safe) and immutable for the process.
  [[nodiscard]] static const ChatPairTable& chatPairs();
  [[nodiscard]] static const std::set<std::string, std::less<>>& sentenceFinalParticles();

  // `chatPairBonus` when `word` splits into a lead and one of its followers (counted once), else 0.
  [[nodiscard]] int64_t innerChatPairBonus(std::string_view word) const;

  // The same for a word already split into its `characters` (text::characters of it).
  [[nodiscard]] int64_t innerChatPairBonus(std::string_view word,
                                           std::span<const std::string> characters) const;

  // `chatPairBonus` when the last 3, 2 or 1 characters of `previousWord` are a lead that `word`
  // follows, else 0 (also for an empty `previousWord`).
  [[nodiscard]] int64_t crossChatPairBonus(std::string_view previousWord,
                                           std::string_view word) const;

  // `particleBonus` when `edge` ends at `inputLength` and its whole word is a sentence-final
  // particle, else 0.
  [[nodiscard]] int64_t sentenceFinalParticleBonus(const Edge& edge, int64_t inputLength) const;

  // The context term added to the rank of a one-word edge: how much likelier the left context
  // makes the word's first character (weighted, floored) plus the word bigram after
  // `ctxLastWord` (weighted, capped); in nine-key mode without context, the sentence-start gain of
  // a single character. 0 when no term applies (no context, a corrected or late-cost edge, a word
  // not starting with a Han character). Logs one line per scored word when ctxDebug(); the
  // debug line's word rank fills `caches` as rankScore() does.
  [[nodiscard]] int64_t contextScore(const DecodeContext& ctx, EngineCaches& caches,
                                     const Edge& edge) const;

  // The environment's developer switches, read once when the engine is made: "BEAMDEBUG" logs
  // each search's final beam, "RERANKDEBUG" each neural rerank's path scores and "CTXDEBUG" each
  // context-scored word (set means on, whatever the value).
  struct DebugSwitches {
    bool beam = false;
    bool rerank = false;
    bool context = false;

    [[nodiscard]] static DebugSwitches fromEnvironment();
  };
  [[nodiscard]] const DebugSwitches& debugSwitches() const { return debug_; }

  // debugSwitches().context.
  [[nodiscard]] bool ctxDebug() const { return debug_.context; }

  // The logger of the engine's developer switches ("engine").
  [[nodiscard]] static const platform::Logger& debugLog();

  // ---- Beam search and the decode driver -----------------------------------------------------

  // Searches `lattice` (list p: the edges that start at letter p, each ending at most at `n`) for
  // the best word sequences covering letters 0 ..< n, under the word-pair table `bigram` (borrowed
  // for the call; null leaves the pair term at 0), the character tables and the mode's weights.
  // Returns at most the mode's beam width paths, best first, ties in insertion order; each edge as
  // the search scored it (adjusted, penalty and late cost folded in). n = 0 gives the one empty
  // path with score 0. An empty result means no path reached n, or the request was cancelled
  // (then the context is cancelled, nothing is cached and its `typoSidePaths` are unchanged).
  // With `incremental` on, the search may resume from the beam memo (or from the lead memo under
  // `memoKey`) and stores its own memo; both memos are kept in `caches` (the engine's caches()).
  // Unless cancelled it replaces the context's `typoSidePaths` (side paths first, then the main
  // ones; empty without typo reserves). Edges whose start is not their list's position or whose
  // end is not in (start, n] are ignored.
  [[nodiscard]] std::vector<ScoredPath> beamSearch(
      DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
      int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
      const std::optional<std::string>& memoKey = std::nullopt) const;

  // Decodes a finished lattice of `n` letters into sentence paths, best first: beamPaths(), then,
  // when it searched beams and found a path, rerankPaths(). The nine-key road runs the same two
  // with its own steps between them (NineKeyDecoder::decodeT9()).
  [[nodiscard]] std::vector<ScoredPath> viterbiPaths(DecodeContext& ctx, EngineCaches& caches,
                                                     const std::vector<std::vector<Edge>>& lattice,
                                                     int64_t n) const;
  // Whether beamPaths() searches beams: a word-pair table is in place and weighs above 0. Without
  // one it gives the plain best path, and nothing may follow it.
  [[nodiscard]] bool searchesBeams() const {
    return models_->bigram != nullptr && tuning_.bigramWeight > 0;
  }
  // The first step of a decode: the beam search under the word-pair table, or without one the
  // single plain best path. Empties the context's `typoSidePaths` first; records the decode in
  // the context's `recordedDecode` when `recordPaths` is on and the context records. Returns an
  // empty list when n <= 0, no path reaches n, or the request is cancelled. The searches' memos
  // are kept in `caches` (the engine's caches()).
  [[nodiscard]] std::vector<ScoredPath> beamPaths(DecodeContext& ctx, EngineCaches& caches,
                                                  const std::vector<std::vector<Edge>>& lattice,
                                                  int64_t n) const;
  // Whether beamPaths() records this context's decode (`recordPaths` on and the context records).
  [[nodiscard]] bool recordsDecode(const DecodeContext& ctx) const {
    return developer_.recordPaths && ctx.recordsDecode;
  }
  // The last step of a decode over beam paths of `n` units: the neural rerank as the context's
  // layout weighs it (nine-key's fast pass while its full rerank is deferred, reordering the top
  // paths under their own scores; an abbreviated input's from `nlmMinLetters`; else the full
  // rerank of sentences of two words or more). Paths come back unchanged without a neural model,
  // with fewer than two, in legacy mode, or while the rerank is suspended or deferred. Its
  // neural states are kept in `caches`.
  [[nodiscard]] std::vector<ScoredPath> rerankPaths(DecodeContext& ctx, EngineCaches& caches,
                                                    std::vector<ScoredPath> paths, int64_t n) const;

  // The span key of an edge: start, "-", end, "-", word.
  [[nodiscard]] static std::string spanKey(const Edge& edge);

  // The single best path by plain edge totals; none when no edge chain reaches n.
  [[nodiscard]] std::optional<ScoredPath> plainBestPath(
      const std::vector<std::vector<Edge>>& lattice, int64_t n) const;

  // ---- Neural rerank and path re-scoring ----------------------------------------------------

  // The profile the stages count into (NeuralRerankStage), null while `profOn` is off.
  [[nodiscard]] EngineProfile* profiling() const { return developer_.profOn ? &profile_ : nullptr; }

  // The five step weights in the current mode: in abbreviation-heavy input the `abbr…` value
  // (or, when that one is empty, the plain value), else the layout's.
  using StepWeights = torvik::StepWeights;
  [[nodiscard]] StepWeights stepWeights(const DecodeContext& ctx) const;

  // Whether the character model takes part: `charLM` loaded and the plain `charWeight` above 0,
  // whatever the mode's character weight.
  [[nodiscard]] bool usesCharModel() const {
    return tuning_.charWeight > 0 && models_->charLM != nullptr;
  }

  // `edge` as a step counts it: beamAdjustedEdge() with the word's corpus unigram and user bonus
  // (neither looked up when the mix is not above 0). `wordHash` is the FNV-1a hash of the word.
  // The inner chat-pair bonus is not included.
  [[nodiscard]] Edge stepAdjustedEdge(const DecodeContext& ctx, const Edge& edge,
                                      const StepWeights& weights, uint32_t wordHash) const;

  // The score alone of stepAdjustedEdge().
  [[nodiscard]] int64_t stepAdjustedScore(const DecodeContext& ctx, const Edge& edge,
                                          const StepWeights& weights, uint32_t wordHash) const;

  // Whether a word may enter a path: it holds no scalar above U+1FFFF.
  [[nodiscard]] static bool isScorableWord(std::string_view word);

  // The last three Han characters of a running sentence, c2 the latest; "^" marks its start.
  struct CharWindow {
    std::optional<std::string> c0;
    std::optional<std::string> c1;
    std::optional<std::string> c2;
  };

  // The window a path starts from: with left context its last three characters, missing ones
  // filled from the front with "^" and then nothing; without context (none, none, "^").
  [[nodiscard]] CharWindow rootCharWindow() const;

  // The Han characters of an edge's word in order, as the character model reads them, given the
  // word's `characters` (text::characters of it); empty for an edge without syllables.
  [[nodiscard]] static std::vector<std::string> stepHanChars(
      const Edge& edge, std::span<const std::string> characters);

  // The 4-gram sum of the characters after the third, each against the three before it in the
  // word (from the 4-gram table in abbreviation-heavy input). Requires the character model
  // (usesCharModel()).
  [[nodiscard]] int64_t innerCharScore(const DecodeContext& ctx,
                                       std::span<const std::string> hanChars) const;

  // The unweighted character sum of one step: `innerScore` plus the first three characters
  // against the running window, which moves through every character; `atEnd` adds the end marker
  // against the final window less `endMarkerUnigram`. Requires the character model.
  [[nodiscard]] int64_t stepCharSum(const DecodeContext& ctx, CharWindow& window,
                                    std::span<const std::string> hanChars, int64_t innerScore,
                                    bool atEnd, int64_t endMarkerUnigram) const;

  // Whether a lattice edge (before adjustment) makes its word a whole word of an input of `n`
  // letters: it starts at 0, ends at n, carries no penalty or late cost, has more than two
  // syllables, one per character, and no function character.
  [[nodiscard]] static bool isWholeWordEdge(const Edge& edge, int64_t n);

  // `longWordBonus` for a word of at least four characters with one syllable per character, when
  // it is above 0 and the input is not abbreviation-heavy; else 0.
  [[nodiscard]] int64_t longWordStepBonus(const DecodeContext& ctx, const Edge& edge,
                                          int64_t characters) const;

  // beamSearch() with its side paths put into `sidePaths` (null: dropped) instead of the
  // context's, for the searches a decode runs beside its own.
  [[nodiscard]] std::vector<ScoredPath> searchBeams(
      DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
      int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
      const std::optional<std::string>& memoKey, std::vector<TypoSidePath>* sidePaths) const;

  // One search's state and its named steps (BeamSearch.h). A member type so that it reads the
  // tuning, tables and caches searchBeams() used to reach directly.
  struct BeamSearch;

 private:
  const EngineTuning& tuning_;
  const std::shared_ptr<const ConversionModels>& models_;
  const std::unique_ptr<UserLexicon>& user_;
  const FuzzyOptions& fuzzy_;
  const std::vector<std::string>& ctxChars;
  const std::string& ctxLastWord;

  // The character-score and reading-weight memos, which the const lookups without a caches
  // argument (charScore4(), corpusUnigram()) fill.
  EngineCaches& caches_;
  const SearchLimits& limits_;
  const DeveloperSwitches& developer_;

  // Counting is no change of what the decoder answers.
  EngineProfile& profile_;
  const std::atomic<std::shared_ptr<const RecordReadingWeights>>& recordWeights_;
  const DebugSwitches debug_ = DebugSwitches::fromEnvironment();
};

}  // namespace torvik
