#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/ConversionModels.h"
#include "IMECore/Engine/CorrectionStage.h"
#include "IMECore/Engine/DecodeContext.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCaches.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/EngineTuning.h"
#include "IMECore/Engine/ExactQueryState.h"
#include "IMECore/Engine/LateInsertionStage.h"
#include "IMECore/Engine/NeuralRerankStage.h"
#include "IMECore/Engine/PostStages.h"
#include "IMECore/Engine/QueryRequest.h"
#include "IMECore/Engine/ReadingWeights.h"
#include "IMECore/Engine/SearchLimits.h"
#include "IMECore/Engine/SessionEngine.h"
#include "IMECore/Engine/SpecialCandidates.h"
#include "IMECore/Engine/TextSet.h"
#include "IMECore/Engine/WordCandidateStage.h"
#include "IMECore/Pinyin/Pinyin.h"
#include "IMECore/WeType/WeTypeT9Order.h"

namespace torvik {

namespace platform {
class Logger;
}  // namespace platform

class Lexicon;
class UserLexicon;
class EmojiLexicon;
class EnglishLexicon;
class BigramModel;
class NeuralLM;
class FollowTable;
class GlossTable;
class WubiTable;
class CloudLexicon;
class BuiltinCloudFloor;
class NameTable;
class WeTypeOrder;
class WeTypeT9Order;
class StringSettings;
class NineKeyDecoder;

// The one conversion engine: the language data, the user lexicon and the cloud word pack it reads,
// its tuning (EngineTuning, which it derives from), the caches it keeps between key presses
// (EngineCaches) and the little that outlives a query (the left context, a prepared deep
// correction, the last recorded decode). A query's own state is not kept here: a query is asked
// with a QueryRequest, answers a QueryOutcome, and its steps hand each other a DecodeContext that
// ends with it.
//
// Threads: not safe for concurrent use. Queries, learning and audits run on one thread at a time
// (the main thread, or the engine worker while the main thread waits for it); the only object
// another thread may touch is the request's EngineCancellationToken.
//
// The tuning values are the members of EngineTuning, which the engine's own steps read as its
// members and callers reach through tuning() and may change at any time; only `fuzzy` and
// `leftContext` have setters with side effects.
class PinyinEngine final : private EngineTuning, public SessionEngine {
 public:
  using Hit = decoder::Hit;
  using TouchHint = decoder::TouchHint;
  using TypoSidePath = decoder::TypoSidePath;
  using ScoredPath = decoder::ScoredPath;
  using BeamState = decoder::BeamState;
  using BeamConfig = decoder::BeamConfig;
  using BeamMemo = decoder::BeamMemo;
  using LearnedItem = decoder::LearnedItem;
  using T9PinyinChoice = decoder::T9PinyinChoice;

  // A precomputed deep correction of one raw input.
  struct DeepCorrection {
    std::string raw;                     // the input it was prepared for, as typed
    std::optional<Candidate> candidate;  // the correction to show; none when nothing was worth it

    friend bool operator==(const DeepCorrection&, const DeepCorrection&) = default;
  };

  // Typed input after cleaning: one element per character, and the positions before which the
  // user forced a syllable boundary with an apostrophe.
  struct CleanInput {
    std::vector<std::string> letters;
    std::set<int64_t> forced;

    friend bool operator==(const CleanInput&, const CleanInput&) = default;
  };

  // ---- Construction and loading -------------------------------------------------------------

  // Loads the resource folder in its fixed order. Only "lexicon.bin" is required: without it
  // there is no engine. Every other missing or unreadable file leaves its member empty.
  // `userLexiconPath` is the user lexicon file; without it nothing is read or written for the
  // user and there is no cloud folder.
  static std::unique_ptr<PinyinEngine> load(
      const std::filesystem::path& resourceDirectory,
      const std::optional<std::filesystem::path>& userLexiconPath);

  // Stores the four fixed data objects and every default; loads nothing.
  PinyinEngine(std::shared_ptr<const Lexicon> lexicon, std::unique_ptr<UserLexicon> user,
               std::shared_ptr<const EmojiLexicon> emoji,
               std::shared_ptr<const EnglishLexicon> english);
  ~PinyinEngine();
  PinyinEngine(const PinyinEngine&) = delete;
  PinyinEngine& operator=(const PinyinEngine&) = delete;

  // Reopens the cloud pack from `cloudDirectory()` (none when it holds no readable pack),
  // installs its phrase glosses and clears the caches.
  void reloadCloud();
  // Installs `pack` (or removes the pack), its phrase glosses, and clears the caches; starts the
  // record weights afresh when they were started before.
  void setCloud(std::shared_ptr<const CloudLexicon> pack);

  // The language data in place now, as one set. Engine thread; the stages read their models
  // through it. A caller that keeps the set past the query copies the pointer: the engine may
  // replace it between queries.
  [[nodiscard]] const std::shared_ptr<const ConversionModels>& models() const { return models_; }
  // Hands the engine a new set of language data to use from its next query on (query() with a
  // request takes it up first, as a whole): the word pack's hot swap builds a copy of models()
  // with its pack in place and passes it here. Any thread, without waiting for the engine: a
  // query running meanwhile finishes on the set it started with, and a later call before the
  // engine took up an earlier set replaces that one. A null set, or one without a lexicon, is
  // ignored. Taking a set up installs its pack's phrase glosses, clears the caches (the neural
  // states too when a neural model changed) and starts the record weights afresh when they were
  // started before.
  void replaceModels(std::shared_ptr<const ConversionModels> next);
  // Takes up the set passed to replaceModels() since the last time, if any; true when it did.
  // Engine thread; query() with a request calls it first.
  bool adoptReplacedModels();

  // Works out every lexicon record's reading weight (see RecordReadingWeights) on a thread of its
  // own from the tables in place now, stopping a build of older ones. `load` starts it; until it
  // is done, and whenever the tables in place differ from those it was built from, the weights are
  // looked up one by one instead, with the same answers.
  void startRecordWeights();
  // Returns once a started build is done: for measurements of typing as a user meets it, a moment
  // after the input method came up.
  void waitForRecordWeights();
  // Returns once the n-gram tables' search indexes, which `load` leaves to a thread of their own,
  // are built (see BigramModel::openUnindexed); for the same measurements.
  void waitForSearchIndexes();

  [[nodiscard]] const Lexicon& lexicon() const { return *models_->lexicon; }
  [[nodiscard]] UserLexicon& user() override { return *user_; }
  [[nodiscard]] const UserLexicon& user() const { return *user_; }
  [[nodiscard]] const EmojiLexicon& emoji() const { return *emoji_; }
  [[nodiscard]] const EnglishLexicon& english() const { return *english_; }
  [[nodiscard]] const std::shared_ptr<const CloudLexicon>& cloud() const override {
    return models_->cloud;
  }
  [[nodiscard]] const std::optional<std::filesystem::path>& cloudDirectory() const {
    return cloudDirectory_;
  }

  [[nodiscard]] const WubiTable* wubiTable() const override { return models_->wubi.get(); }
  // Whether a word-pair table is in place: hits are ordered by the corpus blend only then.
  [[nodiscard]] bool hasWordTable() const { return models_->bigram != nullptr; }

 private:
  // The language data every query reads, as one set: the lexicon and the pack always, the other
  // tables each empty when its file is missing or malformed. It changes only as a whole, between
  // queries on the engine thread (adoptReplacedModels(), setCloud()); outside the engine it is
  // read through models() and replaced through replaceModels().
  std::shared_ptr<const ConversionModels> models_;

 public:
  // ---- Cancellation and caches ---------------------------------------------------------------
  //
  // A query is cancelled only through its own request's token (QueryRequest::cancellation, or the
  // DecodeContext made from it): the engine keeps no token of its own. The entry points below that
  // take only an input are plain, never-cancelled requests, for tools and checks.

  // EngineCaches::clear(), trim() and invalidate() of the engine's caches.
  void clearCache() override;
  void trimCache();
  void invalidateCaches(const std::vector<LearnedItem>& learned);

  // The caches and memos kept between key presses. Clearing any of them changes no answer.
  [[nodiscard]] EngineCaches& caches() { return caches_; }
  [[nodiscard]] const EngineCaches& caches() const { return caches_; }

  // ---- Input cleaning and word membership -----------------------------------------------------

  // Normalises raw typed text: "lve"/"nve" to "lue"/"nue", "jv"/"qv"/"xv"/"yv" to "ju"/…
  // (case-sensitive, before lower-casing), letters and numbers kept lower-cased, apostrophes
  // turned into forced boundaries, everything else dropped.
  [[nodiscard]] static CleanInput clean(std::string_view raw);
  // `raw` after its first `count` letter units (apostrophes are not units), without the
  // apostrophes that follow them.
  [[nodiscard]] static std::string dropUnits(std::string_view raw, int64_t count);
  // The keypad digit of a letter; other characters come back unchanged.
  [[nodiscard]] static std::string t9Digit(std::string_view character);
  // Whether the system lexicon, else the installed cloud pack, has `word` under the reading.
  [[nodiscard]] bool isSystemWord(std::string_view word,
                                  const std::vector<std::string>& syllables) const;
  // Whether the user, else the installed cloud pack, has blocked `word`.
  [[nodiscard]] bool isBlocked(std::string_view word) const override;

  // ---- Input options --------------------------------------------------------------------------

  // Every tuning value at once.
  [[nodiscard]] EngineTuning& tuning() { return *this; }
  [[nodiscard]] const EngineTuning& tuning() const override { return *this; }

  [[nodiscard]] FuzzyOptions fuzzy() const { return fuzzy_; }
  // Changing the fuzzy rules invalidates every cached hit; an equal value clears nothing.
  void setFuzzy(FuzzyOptions options);

  // ---- State kept between queries ------------------------------------------------------------
  //
  // What one query needs travels in its DecodeContext; the engine keeps only what outlives it.

  // The last decode of the user's queries, recorded while `recordPaths` is on (empty before the
  // first); forcedScore() searches it again. The decoder leaves each record in its context, and
  // the query that ran the decode keeps it here with keepRecordedDecode().
  [[nodiscard]] const RecordedDecode& lastDecode() const { return lastDecode_; }
  // Moves the context's recorded decode, if it holds one, into lastDecode().
  void keepRecordedDecode(DecodeContext& ctx);

 private:
  RecordedDecode lastDecode_;

 public:
  // The deep correction prepared for one raw input (prepareCorrection()), for its later query;
  // dropped when the left context changes.
  [[nodiscard]] const std::optional<DeepCorrection>& preparedCorrection() const {
    return deepCorrection;
  }
  // Puts a correction in place as if prepareCorrection() had found it.
  void setPreparedCorrection(std::optional<DeepCorrection> prepared) {
    deepCorrection = std::move(prepared);
  }

  // The text before the caret; setting it derives the context characters and last word.
  [[nodiscard]] const std::string& leftContext() const override { return leftContext_; }
  void setLeftContext(std::string text) override;
  // The Han characters at the end of the left context's last sentence, and the last word they
  // split into, as setLeftContext() derived them.
  [[nodiscard]] const std::vector<std::string>& contextChars() const { return ctxChars; }
  [[nodiscard]] const std::string& contextLastWord() const { return ctxLastWord; }
  // Puts a derived context in place as it stands, without a left context to derive it from: for
  // checks of the stages that read it, whose lexicons would not split the characters that way.
  void setContextWindow(std::vector<std::string> chars, std::string lastWord) {
    ctxChars = std::move(chars);
    ctxLastWord = std::move(lastWord);
  }

 private:
  std::optional<DeepCorrection> deepCorrection;
  std::vector<std::string> ctxChars;
  std::string ctxLastWord;

 public:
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
                                                     std::string_view code) const override;
  [[nodiscard]] bool hasBuiltinWord(std::string_view word) const override;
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
                                                     std::optional<uint32_t> hash) const override;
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
  // The floor of the brand words: the word table's unigram of "外卖" less 1500. Computed on the
  // first call and kept for the engine's life, also when it is none.
  [[nodiscard]] std::optional<int64_t> hotFloor() const;
  [[nodiscard]] static const std::set<std::string, std::less<>>& hotBrands();
  // Internet abbreviations typed as letters, to the words they stand for.
  [[nodiscard]] static const std::map<std::string, std::vector<std::string>, std::less<>>&
  hotWords();

  // Whether left context takes part in scoring: `useContext` on, context characters present and
  // legacy mode off.
  [[nodiscard]] bool hasLeftContext() const override {
    return useContext && !ctxChars.empty() && !legacyMode;
  }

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

 private:
  mutable std::optional<std::optional<int64_t>> hotFloor_;

 public:
  // (end of word hits and lattice)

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

  // Best segmentation of `text` into words of at most 6 characters, in reading order, by lexicon
  // weight less `wordPenalty` per word; a character the lexicon lacks stands alone at -20000, and
  // with `glossary` loaded a longer piece counts only when the glossary has a gloss for it. Ties
  // keep the earliest split found. Empty text gives an empty list.
  [[nodiscard]] std::vector<std::string> segmentWords(std::string_view text) const;
  // The context term added to the rank of a one-word edge: how much likelier the left context
  // makes the word's first character (weighted, floored) plus the word bigram after
  // `ctxLastWord` (weighted, capped); in nine-key mode without context, the sentence-start gain of
  // a single character. 0 when no term applies (no context, a corrected or late-cost edge, a word
  // not starting with a Han character). Logs one line per scored word when ctxDebug(); the
  // debug line's word rank fills `caches` as rankScore() does.
  [[nodiscard]] int64_t contextScore(const DecodeContext& ctx, EngineCaches& caches,
                                     const Edge& edge) const;
  // The built-in `contextToSimplified`: ICU's "Hant-Hans" transliteration, made once
  // (thread-safe) and run under a lock; the text comes back unchanged when ICU cannot make it.
  [[nodiscard]] static std::string traditionalToSimplified(std::string_view text);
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

  // (end of character scores and left context)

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

  // Decodes a finished lattice of `n` letters (or keys) into sentence paths, best first: the beam
  // search under `bigram`, or without a word-pair table the single plain best path. Empties the
  // context's `typoSidePaths` first; records the decode in the context's `recordedDecode` when
  // `recordPaths` is on. Returns an empty list when n <= 0, no path reaches n, or the request is
  // cancelled. The searches' memos and neural states are kept in `caches` (the engine's caches());
  // the nine-key extras run in the nine-key decoder, which reaches the same caches through its
  // view of the engine.
  [[nodiscard]] std::vector<ScoredPath> viterbiPaths(DecodeContext& ctx, EngineCaches& caches,
                                                     const std::vector<std::vector<Edge>>& lattice,
                                                     int64_t n) const;

  // The best score the beam search reaches on the last recorded lattice when it may use only the
  // edges whose span keys ("start-end-word") are in `spanKeys`, searched in the recorded decode's
  // mode without neural rerank, as a plain request; none without a word-pair table or without a
  // path.
  [[nodiscard]] std::optional<int64_t> forcedScore(const std::vector<std::string>& spanKeys);

  // NeuralRerankStage::nlmScores() over the engine's caches.
  [[nodiscard]] std::vector<std::pair<int64_t, int64_t>> nlmScores(
      const std::vector<std::string>& texts);

  // The span key of an edge: start, "-", end, "-", word.
  [[nodiscard]] static std::string spanKey(const Edge& edge);

 private:
  // The single best path by plain edge totals; none when no edge chain reaches n.
  [[nodiscard]] std::optional<ScoredPath> plainBestPath(
      const std::vector<std::vector<Edge>>& lattice, int64_t n) const;

 public:
  // (end of beam search and the decode driver)

  // ---- Queries: entry, post stages, decoding, sentences, words and the typo gate -------------

  // One step run on every corrected 26-key result (PostStages.h).
  using PostStage = torvik::PostStage;

  // Texts already placed in a candidate list being built (TextSet.h).
  using TextSet = torvik::TextSet;

  // The working state of one exact query (ExactQueryState.h).
  using ExactQueryState = torvik::ExactQueryState;

  // The query `request` describes. In pinyin mode: the corrected composition of its input, then
  // every post stage not named in `disabledStages`, in order. In nine-key mode: queryT9Base() of
  // the input (no post stages) and its syllable strip. A request whose token is cancelled before
  // the correction or by the time it ends (a later cancellation does not stop the stages), or in
  // nine-key mode before or right after the lattice or at the strip, answers
  // CompositionResult::empty, no strip and `cancelled`.
  [[nodiscard]] QueryOutcome query(const QueryRequest& request) override;
  // query() of a plain 26-key request for `input` (every request switch at its default, no
  // token); its result.
  [[nodiscard]] CompositionResult query(std::string_view input);
  // makePostStages() of this engine ("learnedRank", "english", "names" and "wetypeOrder", in that
  // order), built on the first call and kept for the engine's life. The reference stays valid as
  // long as the engine.
  [[nodiscard]] const std::vector<PostStage>& postStages();

  // The candidates of `input` without whole-input correction: sentences, words (behind the typo
  // gate), then English, emoji, raw letters, hot words, dates, live corrections and the literal
  // sentence; the preedit of the best path and its score (none without a decoded path). Input
  // that cleans to no letters gives CompositionResult::empty. The context scores as
  // abbreviation-heavy only while the decoder runs, and its `typoSidePaths` are left empty. A
  // lattice cut short by a cancelled request is never shown: the answer is then
  // CompositionResult::empty, with the context cancelled.
  [[nodiscard]] CompositionResult queryExact(DecodeContext& ctx, std::string_view input);
  // queryExact() as a plain request.
  [[nodiscard]] CompositionResult queryExact(std::string_view input);

  // Appends `candidate` to `state.candidates` unless its text is empty, blocked or already in
  // `state.seen` (an accepted text is added to it). True when it was appended.
  bool add(ExactQueryState& state, Candidate candidate) const;
  // add()'s test for a candidate of text `text`, filing an accepted text in `state.seen`; lets a
  // caller build the candidate only once it is taken.
  [[nodiscard]] bool admits(ExactQueryState& state, const std::string& text) const;

 private:
  // The sentence steps of the exact query: the held-back literal sentence, the best sentence
  // with its alternatives, the decoder's single word and the pending full alternatives.
  void addSentenceCandidates(const DecodeContext& ctx, ExactQueryState& state);

  std::optional<std::vector<PostStage>> postStages_;

 public:
  // (end of queries)

  // ---- Special candidates, English, emoji, hot words and names --------------------------------

  // The moment of the date and time candidates, in seconds since 1970-01-01 UTC. Defaults to the
  // system clock; an empty function also means the system clock. Tests fix it.
  void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // The clock's moment; none for the system clock.
  [[nodiscard]] std::optional<double> clockNow() const {
    return clock_ ? std::optional<double>(clock_()) : std::nullopt;
  }
  // The time zone of the date and time candidates: an IANA name ("Asia/Shanghai") or an offset
  // from UTC ("+08:00", "UTC+8", "GMT-05:30"). Empty means the system's zone; a name ICU does
  // not know counts as UTC.
  void setTimeZone(std::string zone) { timeZone_ = std::move(zone); }
  [[nodiscard]] const std::string& timeZone() const { return timeZone_; }

 private:
  std::function<double()> clock_ = [] { return SpecialCandidates::systemClockSeconds(); };
  std::string timeZone_;

 public:
  // SpecialCandidates::forKey(): the date, time and weekday candidates of a fixed key.
  [[nodiscard]] static std::vector<Candidate> specialCandidates(
      std::string_view key, int64_t consumed, std::optional<double> now = std::nullopt,
      std::string_view zone = {});

  // SpecialCandidates::preedit(): the composition text of a decoded path.
  [[nodiscard]] static std::string preedit(std::span<const std::string> letters,
                                           std::span<const Edge> path,
                                           std::span<const PinyinToken> tokens);

  // LateInsertionStage::emojiStopChars(): the one-character texts that get no emoji.
  [[nodiscard]] static const std::set<std::string, std::less<>>& emojiStopChars();

  // EnglishStage::commonAcronyms().
  [[nodiscard]] static const std::map<std::string, std::string, std::less<>>& commonAcronyms();

  // The post stage "english": EnglishStage::promote().
  void promoteExactEnglish(CompositionResult& result, std::string_view raw);

  // The post stage "names": NameStage::insert().
  void insertCommonName(CompositionResult& result, std::string_view raw);

  // (end of special candidates)

  // ---- Neural rerank and path re-scoring ----------------------------------------------------

  // Whether the forward neural model (`nlm`) is loaded.
  [[nodiscard]] bool hasNeuralLM() const { return models_->nlm != nullptr; }

  // NeuralRerankStage::nlmUnkPenalty() and setNlmUnkPenalty().
  [[nodiscard]] static double nlmUnkPenalty();
  static void setNlmUnkPenalty(double penalty);

  // NeuralRerankStage::chainScore().
  [[nodiscard]] std::optional<int64_t> chainScore(DecodeContext& ctx, const std::vector<Edge>& path,
                                                  int64_t n, const BigramModel& bigram) const;

  // The profile the stages count into (NeuralRerankStage), null while `profOn` is off.
  [[nodiscard]] EngineProfile* profiling() const { return developer_.profOn ? &profile_ : nullptr; }

  // What the beam search and chainScore() both compute, kept in one place so the two cannot
  // drift apart. Public because chainScore() is worked out in the neural rerank stage.

  // The five step weights in the current mode: in abbreviation-heavy input the `abbr…` value
  // (or, when that one is empty, the plain value), else the layout's.
  using StepWeights = torvik::StepWeights;
  [[nodiscard]] StepWeights stepWeights(const DecodeContext& ctx) const;
  // Whether the character model takes part: `charLM` loaded and the plain `charWeight` above 0,
  // whatever the mode's character weight.
  [[nodiscard]] bool usesCharModel() const { return charWeight > 0 && models_->charLM != nullptr; }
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

 private:
  // NeuralRerankStage::rerankNeural(), for the decode driver.
  [[nodiscard]] std::vector<ScoredPath> rerankNeural(const DecodeContext& ctx, EngineCaches& caches,
                                                     std::vector<ScoredPath> paths,
                                                     const NeuralLM& lm, double weight,
                                                     std::optional<int64_t> limit,
                                                     std::optional<double> backwardsWeight) const;
  // beamSearch() with its side paths put into `sidePaths` (null: dropped) instead of the
  // context's, for the searches a decode runs beside its own.
  [[nodiscard]] std::vector<ScoredPath> searchBeams(
      DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
      int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
      const std::optional<std::string>& memoKey, std::vector<TypoSidePath>* sidePaths) const;
  // One search's state and its named steps (BeamSearch.h). A member type so that it reads the
  // tuning, tables and caches searchBeams() used to reach directly.
  struct BeamSearch;

 public:
  // (end of neural rerank)

  // ---- Learned ranker -------------------------------------------------------------------------

  // The post stage "learnedRank": LearnedRankStage::apply().
  void applyLearnedRanker(CompositionResult& result, std::string_view raw);

  // (end of learned ranker)

  // ---- Typo correction: split initials, fast and deep correction, the correction choice -------

  // The typo correction's members, each answered by a CorrectionStage (CorrectionStage.h holds
  // their contracts).

  // CorrectionStage::splitInitialsAlternative().
  [[nodiscard]] SplitInitialsFinding splitInitialsAlternative(DecodeContext& ctx,
                                                              std::string_view input,
                                                              const CompositionResult& over);
  // CorrectionStage::isPureAbbreviation().
  [[nodiscard]] static bool isPureAbbreviation(std::span<const PinyinToken> tokens);
  // CorrectionStage::bestFullCandidate().
  [[nodiscard]] static std::optional<Candidate> bestFullCandidate(const CompositionResult& result,
                                                                  int64_t length);
  [[nodiscard]] static std::optional<Candidate> bestFullCandidate(
      std::span<const Candidate> candidates, int64_t length);
  // CorrectionStage::deletable() under this engine's tuning.
  [[nodiscard]] bool deletable(std::string_view letters, int64_t at) const;
  // CorrectionStage::fixPrior() under this engine's tuning.
  [[nodiscard]] int64_t fixPrior(int64_t kind) const;
  // CorrectionStage::neighborKeys().
  [[nodiscard]] static std::string neighborKeys(std::string_view character);
  // CorrectionStage::fastCorrection().
  [[nodiscard]] FastCorrectionFinding fastCorrection(DecodeContext& ctx, std::string_view letters,
                                                     const CompositionResult& result);
  // CorrectionStage::legacyFastCorrection().
  [[nodiscard]] std::optional<Candidate> legacyFastCorrection(DecodeContext& ctx,
                                                              std::string_view letters);
  // CorrectionStage::prepareCorrection(); the second as a plain request.
  [[nodiscard]] std::optional<Candidate> prepareCorrection(DecodeContext& ctx,
                                                           std::string_view input);
  [[nodiscard]] std::optional<Candidate> prepareCorrection(std::string_view input);
  // CorrectionStage::personalBonus() of this engine.
  [[nodiscard]] int64_t personalBonus(const DecodeContext& ctx, const Candidate& candidate) const;
  // CorrectionStage::diagPaths() and diagBestScore(). Diagnostics only.
  [[nodiscard]] std::vector<std::pair<std::string, int64_t>> diagPaths(std::string_view input);
  [[nodiscard]] std::optional<int64_t> diagBestScore(std::string_view input,
                                                     std::optional<std::string_view> force,
                                                     int64_t mode);

  // Called with each text the correction layer is about to hand to queryExact(), and the context
  // it will run in, on the engine's thread: the forced split of splitInitialsAlternative(), the
  // edits of the fast, legacy and deep searches, and for the deep search first the typed letters.
  // Tests count and steer the searches with it. Empty by default.
  void setCorrectionQueryObserver(
      std::function<void(std::string_view, const DecodeContext&)> observer) {
    correctionQueryObserver_ = std::move(observer);
  }

  // For CorrectionStage: the observer set with setCorrectionQueryObserver().
  [[nodiscard]] const std::function<void(std::string_view, const DecodeContext&)>&
  correctionQueryObserver() const {
    return correctionQueryObserver_;
  }

 private:
  std::function<void(std::string_view, const DecodeContext&)> correctionQueryObserver_;

  // CorrectionStage::queryCorrected().
  [[nodiscard]] CompositionResult queryCorrected(DecodeContext& ctx, std::string_view input);

 public:
  // (end of typo correction)

  // ---- Reading checks and learning into the user lexicon --------------------------------------

  using LearningSegment = torvik::LearningSegment;

  // Whether the typed `input` (raw: apostrophes and letter case allowed) can stand for the reading
  // `syllables`. The input is cleaned and segmented; each whole-syllable token must be the syllable
  // or one of its fuzzy variants under `fuzzy()`, each incomplete token a prefix of it (also
  // through a fuzzy variant). None when `syllables` is empty or the token count differs from it.
  [[nodiscard]] std::optional<bool> readingMatches(std::span<const std::string> syllables,
                                                   std::string_view input) const override;
  // Whether `word` can be read as `reading` (pinyin letters, apostrophes or spaces between
  // syllables allowed): the system lexicon or the cloud pack has it under that code, the user has
  // used it with that reading, or every character has the reading of its syllable (or a fuzzy
  // variant) in the system lexicon or the cloud pack. None when the reading holds an incomplete
  // syllable or does not have one syllable per character of `word`.
  [[nodiscard]] std::optional<bool> canRead(std::string_view word,
                                            std::string_view reading) const override;
  // Whether the letters of `code` split, in order and using all of them, into one non-empty prefix
  // of a reading per character of `word`. A character's readings are the first syllables of the
  // system-lexicon records of exactly that character and their fuzzy variants. None when `word`
  // or the letters are empty, a character lies outside U+3400…U+9FFF or has no reading.
  [[nodiscard]] std::optional<bool> codeCanType(std::string_view word, std::string_view code) const;
  // Whether the exact query of `code` offers, as a typed whole, a word candidate (no correction)
  // that the system lexicon or the cloud pack knows under its own reading and that `code` can
  // type. Runs a full exact query as a plain request, which refreshes the hit
  // caches and beam memo but records nothing of its decode. Not const for that query.
  [[nodiscard]] bool hasTypableSystemWord(std::string_view code);
  // Whether a remembered user `word` conflicts with what `code` spells: false for a code holding
  // anything but ASCII letters and apostrophes, for a code that can type the word (or where that
  // cannot be decided), and for a one-swap transposition typo of such a code (3 letters or more);
  // otherwise hasTypableSystemWord(code).
  [[nodiscard]] bool memoryConflicts(std::string_view word, std::string_view code) override;

  // The best split of a sentence into pieces of 1 to 4 characters for learning, each with its
  // slice of `syllables`, in text order: system-lexicon words by their first record's weight, an
  // unknown single character at -20000, every piece less `wordPenalty`; a longer piece the
  // lexicon lacks is never made, and equal scores keep the earlier split. Empty when `text` is
  // empty or its character count differs from the syllable count.
  [[nodiscard]] std::vector<LearningSegment> segmentForLearning(
      std::string_view text, std::span<const std::string> syllables) const;
  // Learns the picks of one commit into the user lexicon: each learnable pick (a long one through
  // its segments of 2 or more characters), then the picks together as one phrase of at most 8
  // characters when there are two or more and all are learnable. Phrases with a same-length
  // system homophone are first stored tentative. Drops the caches the learned readings could
  // change. Returns the words newly learned (at least 2 characters, not system words), in order;
  // empty and changes nothing while the user lexicon is frozen.
  std::vector<std::string> learn(std::span<const Candidate> picks) override;
  // Learns the phrases made of 2 or 3 consecutive commits of `chain` (in commit order) that are
  // shorter than 7 characters, read one syllable per character and are not system words. Returns
  // the phrases newly learned, in order; empty and changes nothing while frozen or for fewer than
  // 2 items.
  std::vector<std::string> learnChain(std::span<const LearningSegment> chain) override;
  // Counts that `next` followed `previous`, as the last 4 characters of `previous` and the first 4
  // of `next`, in the user lexicon's follow-ups (which ignore empty texts and a frozen lexicon).
  void learnFollow(std::string_view previous, std::string_view next);

 private:
  // Single-item learning of (text, syllables): counts it, records it in `learned` and appends
  // the text to `fresh` when it was new or tentative, is not a system word and has at least 2
  // characters.
  void learnItem(const std::string& text, const std::vector<std::string>& syllables,
                 std::vector<LearnedItem>& learned, std::vector<std::string>& fresh);
  // Whether one of the first 50 system-lexicon records under `code` has a word of `characters`
  // characters.
  [[nodiscard]] bool hasSameLengthHomophone(std::string_view code, size_t characters) const;

 public:
  // (end of reading checks and learning)

  // ---- Glosses, meanings and associations ----------------------------------------------------

  // The English gloss of a word, association or symbol candidate: the installed cloud pack's gloss
  // of the text, else the gloss table's line for the text and its reading (the candidate's
  // syllables written together, or the reading of the lexicon's first entry for the text when it
  // carries none), else, for a text of three or more characters, the phrase glosses. None for
  // every other kind, whenever no source has one, and always when there is no gloss table. An
  // empty cloud gloss counts as none.
  [[nodiscard]] std::optional<std::string> gloss(const Candidate& candidate) const;

  // The short Chinese meaning of an English candidate: its text with spaces and tabs trimmed,
  // which must then be a non-empty run of ASCII letters and "-", looked up lower-cased in the
  // English dictionary. None for every other kind or text, for a word without an entry, and while
  // the English lexicon is still loading.
  [[nodiscard]] std::optional<std::string> chineseMeaning(const Candidate& candidate) const;

  // The part of a gloss worth committing as English: the text before the first ";", "/" or "；",
  // without bracketed notes ("(…)", "（…）", either closing form closing either opening; an
  // unclosed bracket and everything after it stay), trimmed of white space, line breaks and
  // ",.，。…" at both ends, with runs of spaces collapsed to one. None when nothing is left.
  // Bytes that are not UTF-8 are read as U+FFFD. Pure; any thread.
  [[nodiscard]] static std::optional<std::string> primaryEnglish(std::string_view gloss);

  // The likely next words after the committed text `after`, best first, at most `limit` of them
  // (none for a limit below 1): the user's learned followers, the rest of the user's longer words,
  // the chat follow-ups, the follow table and the lexicon's completions, each text once with the
  // best score any source gave it; equal scores keep the order in which texts were first offered.
  // Every candidate is an association with consumed 0, no syllables, no comment and no raw input.
  // Only the characters of `after` from U+3400 up count as context; empty when there are none or
  // when `after` ends in punctuation or white space. Blocked words are never offered.
  [[nodiscard]] std::vector<Candidate> associations(std::string_view after,
                                                    int64_t limit) const override;

  // Short chat phrases and their follow-ups, in the order offered (24 keys; built once,
  // thread-safe).
  [[nodiscard]] static const std::map<std::string, std::vector<std::string>, std::less<>>&
  chatFollowers();

  // (end of glosses and associations)

  // ---- User-memory audit ----------------------------------------------------------------------

  // What one chunk of the audit did.
  struct MemoryAuditChunk {
    int64_t removed = 0;  // conflicting (code, word) pairs removed, one per remembered choice
    int64_t next = 0;     // index of the next code in the sorted code list; 0 once done
    bool done = false;    // the chunk reached the end of the code list

    friend bool operator==(const MemoryAuditChunk&, const MemoryAuditChunk&) = default;
  };

  // Settings keys of the audit: the decimal index of the next code of the pass in progress (0 or
  // absent when none), and the time in seconds since 1970 at which the last pass finished.
  static constexpr std::string_view kMemoryAuditCursorKey = "memoryAuditCursor";
  static constexpr std::string_view kMemoryAuditAtKey = "memoryAuditAt";

  // Runs one chunk when a pass is in progress, or when the last pass finished `interval` seconds
  // ago or more (a missing, unreadable or future finishing time counts as long ago), and records
  // the cursor or the finishing time in `defaults`. Returns the number of memories removed, or
  // none when nothing was due (then `defaults` is not written). Main thread, worker idle.
  [[nodiscard]] std::optional<int64_t> auditUserMemoryIfDue(double interval,
                                                            std::optional<double> budget,
                                                            StringSettings& defaults);
  // Audits the user's remembered choices code by code, from index `from` (negative counts as 0)
  // of the codes sorted by byte order, until `budget` seconds of `auditElapsed` are used up
  // (checked before each code, the first included; none means to the end). A choice is removed
  // when memoryConflicts(text, code); before the first removal the user lexicon makes its "audit"
  // backup, and afterwards the caches are cleared and the lexicon saved in the background. Each
  // code may cost a full exact query.
  MemoryAuditChunk auditUserMemoryChunk(int64_t from, std::optional<double> budget);
  // A whole pass at once, without a budget; the settings are not touched. Returns the count
  // removed.
  int64_t auditUserMemory();

  // The audit's clocks: the wall-clock time in seconds since 1970 that stamps a finished pass,
  // and seconds on a timeline that never goes back, which measures a chunk's budget. Empty
  // functions mean the system clocks.
  void setAuditNow(std::function<double()> now) { auditNow = std::move(now); }
  void setAuditElapsed(std::function<double()> elapsed) { auditElapsed = std::move(elapsed); }

 private:
  std::function<double()> auditNow;
  std::function<double()> auditElapsed;

 public:
  // (end of user-memory audit)

  // ---- Nine-key input --------------------------------------------------------------------------

  // The nine-key decoder: its tables, lattice, query and the steps the decode driver calls for
  // nine-key paths. It reads this engine's data, tuning and caches and shares its beam search.
  [[nodiscard]] NineKeyDecoder& nineKey() { return *nineKey_; }
  [[nodiscard]] const NineKeyDecoder& nineKey() const { return *nineKey_; }
  // What the nine-key decoder may use of this engine, all in one place (NineKeyDecoderView.h).
  class NineKeyView;

  // NineKeyDecoder::queryT9Base() as a plain request.
  [[nodiscard]] CompositionResult queryT9Base(std::string_view raw);
  // queryT9Base(raw) followed by the WeType nine-key order of `raw`.
  [[nodiscard]] CompositionResult queryT9(std::string_view raw);
  // NineKeyDecoder::t9PinyinChoices() as a plain request.
  [[nodiscard]] std::vector<T9PinyinChoice> t9PinyinChoices(std::string_view raw);

  // ---- WeType candidate orders ----------------------------------------------------------------

  // The post stage "wetypeOrder": WeTypeOrderStage::apply().
  void applyWeTypeOrder(CompositionResult& result, std::string_view raw);

  // WeTypeOrderStage::t9Entry().
  [[nodiscard]] std::optional<WeTypeT9Order::Entry> weTypeT9Entry(
      std::string_view raw) const override;

  // WeTypeOrderStage::applyT9Order().
  void applyWeTypeT9Order(CompositionResult& result, std::string_view raw) override;

  // WeTypeOrderStage::applyT9Choices().
  [[nodiscard]] std::vector<T9PinyinChoice> applyWeTypeT9Choices(
      std::vector<T9PinyinChoice> choices, std::string_view raw) const override;

 private:
  // WeTypeOrderStage::makeCandidate().
  [[nodiscard]] Candidate makeWeTypeCandidate(std::string_view text, std::string_view raw,
                                              const std::vector<PinyinToken>& tokens,
                                              int64_t score) const;
  // WeTypeOrderStage::verifiedSyllables().
  [[nodiscard]] std::vector<std::string> verifiedSyllables(
      std::string_view word, const std::vector<std::string>& syllables) const;

 public:
  // (end of WeType candidate orders)

  // ---- Limits and developer switches of this engine ----------------------------------------
  //
  // Main thread, between queries (like the tuning): a query reads them as they stood when it
  // started.

  [[nodiscard]] const SearchLimits& searchLimits() const { return limits_; }
  void setSearchLimits(const SearchLimits& limits) { limits_ = limits; }
  [[nodiscard]] const DeveloperSwitches& developerSwitches() const { return developer_; }
  void setDeveloperSwitches(const DeveloperSwitches& switches) { developer_ = switches; }
  // What the queries counted while `profOn` was set, summed until clearProfile().
  [[nodiscard]] const EngineProfile& profile() const { return profile_; }
  void clearProfile() { profile_.clear(); }
  // Converts the left context to Simplified characters; empty means no conversion. The default
  // is traditionalToSimplified().
  void setContextToSimplified(std::function<std::string(std::string_view)> convert) {
    contextToSimplified_ = std::move(convert);
  }

 private:
  std::unique_ptr<UserLexicon> user_;
  std::shared_ptr<const EmojiLexicon> emoji_;
  std::shared_ptr<const EnglishLexicon> english_;
  std::optional<std::filesystem::path> cloudDirectory_;
  // Mutable: answers of const lookups are remembered too.
  mutable EngineCaches caches_;
  std::unique_ptr<NineKeyDecoder> nineKey_;
  const DebugSwitches debug_ = DebugSwitches::fromEnvironment();
  SearchLimits limits_;
  DeveloperSwitches developer_;
  // Written by const queries too: counting is no change of what the engine answers.
  mutable EngineProfile profile_;
  std::function<std::string(std::string_view)> contextToSimplified_ = traditionalToSimplified;
  // The set handed over by replaceModels() and not taken up yet.
  std::atomic<std::shared_ptr<const ConversionModels>> replacedModels_;
  FuzzyOptions fuzzy_;
  std::string leftContext_;
  // The tables reading weights are made from now, the brand floor asked for only when needed.
  [[nodiscard]] ReadingWeightSources readingSources() const;
  bool recordWeightsWanted_ = false;
  std::atomic<std::shared_ptr<const RecordReadingWeights>> recordWeights_;
  // Declared last, so they are stopped and joined before anything they write or read goes away.
  std::jthread recordWeightsBuilder_;
  std::jthread searchIndexBuilder_;
};

}  // namespace torvik

// Last: the decoder's view of the engine is defined over the complete engine.
#include "IMECore/Engine/NineKeyDecoder.h"  // IWYU pragma: export
