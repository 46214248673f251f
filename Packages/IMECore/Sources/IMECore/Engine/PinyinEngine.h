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
#include "IMECore/Engine/Decoder.h"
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
// The decoding itself (hits, typo edges, lattice, word and character scores, beam search and the
// decode driver) is the Decoder it owns (Decoder.h), which borrows only the parts named in its
// constructor; the engine's members of those names forward to it. The stages around the decode
// (corrections, word candidates, late insertions, the neural rerank and the post stages) are
// classes of their own, each in its own header.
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
  // The version of the pack cloud() holds, 0 without one. Any thread, without waiting for the
  // engine: it is published each time a pack is taken up, so a reader elsewhere (the statistics)
  // never touches the set the engine thread replaces.
  [[nodiscard]] int64_t cloudVersion() const {
    return cloudVersion_.load(std::memory_order_acquire);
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

  using TokenMatcher = Decoder::TokenMatcher;
  using Lattice = Decoder::Lattice;

  // Decoder::truncatedInt().
  [[nodiscard]] static int64_t truncatedInt(double value) { return Decoder::truncatedInt(value); }

  // Decoder::exactHits().
  [[nodiscard]] const std::vector<Hit>& exactHits(const DecodeContext& ctx, EngineCaches& caches,
                                                  std::string_view code, int64_t limit) const {
    return decoder_.exactHits(ctx, caches, code, limit);
  }
  // Decoder::userBonus().
  [[nodiscard]] int64_t userBonus(const DecodeContext& ctx, std::string_view word,
                                  std::span<const std::string> syllables) const {
    return decoder_.userBonus(ctx, word, syllables);
  }
  // Decoder::builtinWeight().
  [[nodiscard]] std::optional<int64_t> builtinWeight(std::string_view word,
                                                     std::string_view code) const override {
    return decoder_.builtinWeight(word, code);
  }
  // Decoder::hasBuiltinWord().
  [[nodiscard]] bool hasBuiltinWord(std::string_view word) const override {
    return decoder_.hasBuiltinWord(word);
  }
  // Decoder::hasBuiltinReading().
  [[nodiscard]] bool hasBuiltinReading(std::string_view word,
                                       std::span<const std::string> syllables) const {
    return decoder_.hasBuiltinReading(word, syllables);
  }
  // Decoder::corpusUnigram().
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::span<const std::string> syllables,
                                                     std::optional<uint32_t> hash) const {
    return decoder_.corpusUnigram(word, syllables, hash);
  }
  [[nodiscard]] std::optional<int64_t> corpusUnigram(std::string_view word,
                                                     std::optional<uint32_t> hash) const override {
    return decoder_.corpusUnigram(word, hash);
  }
  // Decoder::functionChars().
  [[nodiscard]] static const std::set<std::string, std::less<>>& functionChars() {
    return Decoder::functionChars();
  }

  // Decoder::matcher().
  [[nodiscard]] TokenMatcher matcher(const PinyinToken& token, bool isLast) const {
    return decoder_.matcher(token, isLast);
  }
  // Decoder::match().
  [[nodiscard]] static std::optional<int64_t> match(std::string_view syllable,
                                                    const TokenMatcher& matcher) {
    return Decoder::match(syllable, matcher);
  }
  // Decoder::abbrHits().
  [[nodiscard]] const std::vector<Hit>& abbrHits(const DecodeContext& ctx, EngineCaches& caches,
                                                 std::span<const PinyinToken> tokens,
                                                 int64_t lastIndex, int64_t limit) const {
    return decoder_.abbrHits(ctx, caches, tokens, lastIndex, limit);
  }

  // Decoder::rankScore().
  [[nodiscard]] int64_t rankScore(const DecodeContext& ctx, EngineCaches& caches,
                                  const Edge& edge) const {
    return decoder_.rankScore(ctx, caches, edge);
  }
  // Decoder::readingLogShare().
  [[nodiscard]] int64_t readingLogShare(EngineCaches& caches, std::string_view word,
                                        std::string_view syllable) const {
    return decoder_.readingLogShare(caches, word, syllable);
  }
  // Decoder::hotFloor().
  [[nodiscard]] std::optional<int64_t> hotFloor() const { return decoder_.hotFloor(); }
  // Decoder::hotBrands().
  [[nodiscard]] static const std::set<std::string, std::less<>>& hotBrands() {
    return Decoder::hotBrands();
  }
  // Decoder::hotWords().
  [[nodiscard]] static const std::map<std::string, std::vector<std::string>, std::less<>>&
  hotWords() {
    return Decoder::hotWords();
  }

  // Decoder::hasLeftContext().
  [[nodiscard]] bool hasLeftContext() const override { return decoder_.hasLeftContext(); }

  // Decoder::qwertyNeighbors().
  [[nodiscard]] static std::string_view qwertyNeighbors(char letter) {
    return Decoder::qwertyNeighbors(letter);
  }
  // Decoder::editVariants().
  [[nodiscard]] static std::vector<std::string> editVariants(std::string_view letters,
                                                             bool duplicatesOnly = true) {
    return Decoder::editVariants(letters, duplicatesOnly);
  }
  // Decoder::accentVariants().
  [[nodiscard]] std::vector<std::string> accentVariants(std::string_view syllable) const {
    return decoder_.accentVariants(syllable);
  }
  // Decoder::touchAdjusted().
  [[nodiscard]] int64_t touchAdjusted(const DecodeContext& ctx, int64_t penalty, const Hit& hit,
                                      int64_t at, int64_t letters) const {
    return decoder_.touchAdjusted(ctx, penalty, hit, at, letters);
  }
  // Decoder::addTypoEdges().
  void addTypoEdges(DecodeContext& ctx, EngineCaches& caches, std::span<const std::string> chars,
                    int64_t from, std::vector<Edge>& into, std::vector<bool>& reachable, int64_t n,
                    const std::set<int64_t>& forced) const {
    return decoder_.addTypoEdges(ctx, caches, chars, from, into, reachable, n, forced);
  }
  // Decoder::addTailTypoEdges().
  void addTailTypoEdges(DecodeContext& ctx, EngineCaches& caches,
                        std::span<const std::string> chars, int64_t from, std::vector<Edge>& into,
                        std::vector<bool>& reachable, int64_t n,
                        const std::set<int64_t>& forced) const {
    return decoder_.addTailTypoEdges(ctx, caches, chars, from, into, reachable, n, forced);
  }

  // Decoder::buildLattice().
  [[nodiscard]] Lattice buildLattice(DecodeContext& ctx, EngineCaches& caches,
                                     std::span<const std::string> chars,
                                     const std::set<int64_t>& forced) const {
    return decoder_.buildLattice(ctx, caches, chars, forced);
  }

 public:
  // (end of word hits and lattice)

  // ---- Character scores and left context -----------------------------------------------------

  using ChatPairTable = Decoder::ChatPairTable;

  // Decoder::charScore().
  [[nodiscard]] int64_t charScore(std::optional<std::string_view> p2,
                                  std::optional<std::string_view> p1, std::string_view c,
                                  const BigramModel& model) const {
    return decoder_.charScore(p2, p1, c, model);
  }
  // Decoder::charScore4().
  [[nodiscard]] int64_t charScore4(std::optional<std::string_view> p3,
                                   std::optional<std::string_view> p2,
                                   std::optional<std::string_view> p1, std::string_view c,
                                   const BigramModel& model, bool forceQuad) const {
    return decoder_.charScore4(p3, p2, p1, c, model, forceQuad);
  }

  // Decoder::chatPairs().
  [[nodiscard]] static const ChatPairTable& chatPairs() { return Decoder::chatPairs(); }
  // Decoder::sentenceFinalParticles().
  [[nodiscard]] static const std::set<std::string, std::less<>>& sentenceFinalParticles() {
    return Decoder::sentenceFinalParticles();
  }
  // Decoder::innerChatPairBonus().
  [[nodiscard]] int64_t innerChatPairBonus(std::string_view word) const {
    return decoder_.innerChatPairBonus(word);
  }
  [[nodiscard]] int64_t innerChatPairBonus(std::string_view word,
                                           std::span<const std::string> characters) const {
    return decoder_.innerChatPairBonus(word, characters);
  }

  // Best segmentation of `text` into words of at most 6 characters, in reading order, by lexicon
  // weight less `wordPenalty` per word; a character the lexicon lacks stands alone at -20000, and
  // with `glossary` loaded a longer piece counts only when the glossary has a gloss for it. Ties
  // keep the earliest split found. Empty text gives an empty list.
  [[nodiscard]] std::vector<std::string> segmentWords(std::string_view text) const;
  // Decoder::contextScore().
  [[nodiscard]] int64_t contextScore(const DecodeContext& ctx, EngineCaches& caches,
                                     const Edge& edge) const {
    return decoder_.contextScore(ctx, caches, edge);
  }
  // The built-in `contextToSimplified`: ICU's "Hant-Hans" transliteration, made once
  // (thread-safe) and run under a lock; the text comes back unchanged when ICU cannot make it.
  [[nodiscard]] static std::string traditionalToSimplified(std::string_view text);
  using DebugSwitches = Decoder::DebugSwitches;
  // Decoder::ctxDebug().
  [[nodiscard]] bool ctxDebug() const { return decoder_.ctxDebug(); }
  // Decoder::debugLog().
  [[nodiscard]] static const platform::Logger& debugLog() { return Decoder::debugLog(); }

  // (end of character scores and left context)

  // ---- Beam search and the decode driver -----------------------------------------------------

  // Decoder::beamSearch().
  [[nodiscard]] std::vector<ScoredPath> beamSearch(
      DecodeContext& ctx, EngineCaches& caches, const std::vector<std::vector<Edge>>& lattice,
      int64_t n, const std::shared_ptr<const BigramModel>& bigram, bool incremental,
      const std::optional<std::string>& memoKey = std::nullopt) const {
    return decoder_.beamSearch(ctx, caches, lattice, n, bigram, incremental, memoKey);
  }

  // Decoder::viterbiPaths().
  [[nodiscard]] std::vector<ScoredPath> viterbiPaths(DecodeContext& ctx, EngineCaches& caches,
                                                     const std::vector<std::vector<Edge>>& lattice,
                                                     int64_t n) const {
    return decoder_.viterbiPaths(ctx, caches, lattice, n);
  }

  // The best score the beam search reaches on the last recorded lattice when it may use only the
  // edges whose span keys ("start-end-word") are in `spanKeys`, searched in the recorded decode's
  // mode without neural rerank, as a plain request; none without a word-pair table or without a
  // path.
  [[nodiscard]] std::optional<int64_t> forcedScore(const std::vector<std::string>& spanKeys);

  // NeuralRerankStage::nlmScores() over the engine's caches.
  [[nodiscard]] std::vector<std::pair<int64_t, int64_t>> nlmScores(
      const std::vector<std::string>& texts);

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
  // from UTC ("+08:00", "UTC+8", "GMT-05:30"). Empty means the zone the host is set to at each
  // query, so a change of zone shows without a restart; a name ICU does not know counts as UTC.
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

  // Decoder::profiling().
  [[nodiscard]] EngineProfile* profiling() const { return decoder_.profiling(); }

  // What the beam search and chainScore() both compute, kept in one place so the two cannot
  // drift apart. Public because chainScore() is worked out in the neural rerank stage.

  using StepWeights = Decoder::StepWeights;

  using CharWindow = Decoder::CharWindow;

 private:
  // NeuralRerankStage::rerankNeural() over the decoder. The decode driver runs the stage itself;
  // the engine keeps the name.
  [[nodiscard]] std::vector<ScoredPath> rerankNeural(const DecodeContext& ctx, EngineCaches& caches,
                                                     std::vector<ScoredPath> paths,
                                                     const NeuralLM& lm, double weight,
                                                     std::optional<int64_t> limit,
                                                     std::optional<double> backwardsWeight) const;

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

  // Settings keys of the audit: the index of the next code of the pass in progress (an integer; 0
  // or absent when none), and the time in seconds since 1970 at which the last pass finished (a
  // double). Either also reads from its decimal text, as earlier versions stored them.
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
  // when memoryConflicts(text, code) and the code, read as the keys of any double-pinyin scheme,
  // does not type the text either (codes are the keys as typed, whatever the layout); before the
  // first removal the user lexicon makes its "audit" backup, and afterwards the caches are cleared
  // and the lexicon saved in the background. Each code may cost a full exact query.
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

  // ---- The decoder --------------------------------------------------------------------------

  // The lattice, word and character scores, beam search and decode driver this engine's queries
  // and stages run (Decoder.h); the engine's members of the same names forward to it.
  [[nodiscard]] const Decoder& decoder() const { return decoder_; }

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
  SearchLimits limits_;
  DeveloperSwitches developer_;
  // Written by const queries too: counting is no change of what the engine answers.
  mutable EngineProfile profile_;
  std::function<std::string(std::string_view)> contextToSimplified_ = traditionalToSimplified;
  // The set handed over by replaceModels() and not taken up yet.
  std::atomic<std::shared_ptr<const ConversionModels>> replacedModels_;
  std::atomic<int64_t> cloudVersion_{0};
  FuzzyOptions fuzzy_;
  std::string leftContext_;
  bool recordWeightsWanted_ = false;
  std::atomic<std::shared_ptr<const RecordReadingWeights>> recordWeights_;
  // Reads the members above; declared after them, so it is made once they are.
  Decoder decoder_{tuning(), models_, user_,      fuzzy_,   ctxChars,      ctxLastWord,
                   caches_,  limits_, developer_, profile_, recordWeights_};
  // Declared last, so they are stopped and joined before anything they write or read goes away.
  std::jthread recordWeightsBuilder_;
  std::jthread searchIndexBuilder_;
};

}  // namespace torvik

// Last: the decoder's view of the engine is defined over the complete engine.
#include "IMECore/Engine/NineKeyDecoder.h"  // IWYU pragma: export
