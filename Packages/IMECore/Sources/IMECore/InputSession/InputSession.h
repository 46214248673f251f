#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/QueryRequest.h"
#include "IMECore/Engine/SessionEngine.h"
#include "IMECore/InputSession/CustomPhraseTable.h"
#include "IMECore/InputSession/SuggestionCache.h"
#include "IMECore/Pinyin/Shuangpin.h"

namespace torvik {

class WubiTable;

// The composition state of one client text session, between the input controller and the shared
// conversion engine. The controller feeds it key by key (input(), inputDeferred(), backspace()),
// picks candidates (select()) and commits (select(), commitFirst(), commitRaw()); the session
// re-queries the engine after each change and stages what every commit teaches, applying it to the
// user lexicon once 3.0 s have passed since the latest commit.
//
// Raw input: `raw()` holds the typed characters not yet consumed by picks. An apostrophe is a
// syllable separator typed by the user and never counts as a unit; every other character is one
// unit (a letter, a double-pinyin key, a keypad digit). Characters are extended grapheme clusters.
//
// Engine: the session sees the engine only through SessionEngine. Each refresh asks one query as
// a QueryRequest value (the input, its layout's mode, the touch hints, the deferral, the worker
// job's token) and keeps the outcome; nothing of a query is left set on the engine.
//
// Ownership: the session borrows the engine, which must outlive it; through the engine it uses the
// one user lexicon. It owns its clock and statistics handles.
//
// Threads: one thread at a time, the main thread, while no other thread uses the engine. The
// maturity timer runs on the main queue (platform::mainQueue()); destroying the session cancels it.
// Destroying a session applies nothing that is pending: callers end the chain first (endChain()).
class InputSession {
 public:
  // Keyboard layout. The raw value of each case is its name.
  enum class Layout : uint8_t { pinyin26, pinyin9, handwriting };

  using TouchHint = decoder::TouchHint;
  // One commit of the chain of recent learnable commits: its text and reading.
  using ChainItem = LearningSegment;

  // One entry of the nine-key syllable strip: a reading, the units it covers and the unit it
  // starts at.
  using T9Choice = decoder::T9PinyinChoice;

  // A nine-key syllable fixed by the user: the letters now standing in `raw` for `digits`.
  struct T9Lock {
    std::string letters;
    std::string digits;

    friend bool operator==(const T9Lock&, const T9Lock&) = default;
  };

  // The nine-key first offer kept between keys.
  struct T9FastOffer {
    std::string raw;
    std::string context;
    Candidate candidate;
    std::string preedit;

    friend bool operator==(const T9FastOffer&, const T9FastOffer&) = default;
  };

  // A remembered choice: the candidate text picked for a memory key.
  struct MemoryChoice {
    std::string key;
    std::string text;

    friend bool operator==(const MemoryChoice&, const MemoryChoice&) = default;
  };

  // A word-follows-word pair, as committed (not yet cut to the characters that are counted).
  struct FollowPair {
    std::string previous;
    std::string next;

    friend bool operator==(const FollowPair&, const FollowPair&) = default;
  };

  // A follow pair staged on its own, with when it was staged (seconds since 1970).
  struct PendingFollow {
    std::string previous;
    std::string next;
    double at = 0;

    friend bool operator==(const PendingFollow&, const PendingFollow&) = default;
  };

  // One commit staged for delayed learning.
  struct PendingCommit {
    std::string text;                    // the committed text
    std::vector<Candidate> picks;        // the picks that made it, each with its rawConsumed
    bool learnPicks = true;              // learn the picks as words
    std::vector<MemoryChoice> choices;   // remembered choices to record, in order
    std::optional<FollowPair> follow;    // pair to count after the previous commit
    std::optional<MemoryChoice> weaken;  // remembered choice the user passed over
    double at = 0;                       // when it was committed, seconds since 1970

    friend bool operator==(const PendingCommit&, const PendingCommit&) = default;
  };

  // What the first pick of the composition was offered, for the statistics.
  struct FirstOffer {
    std::string code;   // `raw` at that pick
    std::string top;    // the text of candidate 0 then
    bool full = false;  // candidate 0 covered the whole input
    bool ctx = false;   // the engine had a left context

    friend bool operator==(const FirstOffer&, const FirstOffer&) = default;
  };

  // What a session uses from its surroundings; a null member means the default.
  struct Options {
    // Wall clock of commit times and maturity; default the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // Receiver of the typing statistics; default an Analytics that records nothing.
    std::shared_ptr<Analytics> analytics = nullptr;
    // The cached online suggestions placed among 26-key full-pinyin candidates; default a cache
    // that holds nothing.
    std::shared_ptr<const SuggestionCache> suggestions = nullptr;
    // Where the user's custom phrases are found: the current table, asked again at every
    // refresh (a reloaded file replaces the table whole, never changes one in place). Null, or a
    // null table, means none.
    std::function<std::shared_ptr<const CustomPhraseTable>()> customPhrases = nullptr;
    // Whether a candidate's text can be shown (the desktop's fonts draw it): a candidate that
    // cannot is left out of every answer, so what is offered, picked and committed are the same
    // list. Called on the thread that refreshes the session; null: every text can be shown.
    std::function<bool(std::string_view)> displayable = nullptr;
    // The form in which a committed text reaches the client (Traditional characters when the user
    // asked for them): a Backspace compares the client's text with it to tell whether the last
    // commit is still there. Null: the text as committed.
    std::function<std::string(std::string_view)> insertedForm = nullptr;
  };

  // The composition state a Backspace can return to without a new query.
  struct Snapshot {
    std::string raw;
    CompositionResult result;
    std::vector<T9Choice> t9Choices;
    std::optional<T9FastOffer> t9FastOffer;
    std::vector<T9Lock> t9Locks;
    std::string leftContext;
  };

  // A remembered snapshot and the engine's left context (the composition context) it was made
  // under.
  struct PrefixResult {
    std::string context;
    Snapshot snapshot;
  };

  // Seconds after the latest staged commit, follow pair or chain change until learning matures.
  static constexpr double kLearningDelay = 3.0;
  // Characters `raw` may hold; further keys are dropped.
  static constexpr int64_t kMaxRawCharacters = 64;
  // Learnable commits the chain keeps (the latest ones).
  static constexpr size_t kMaxChainItems = 6;
  // Characters of each side that a follow pair counts.
  static constexpr int64_t kFollowCharacters = 4;
  // Next-word suggestions asked of the engine.
  static constexpr int64_t kAssociationLimit = 30;
  // Fewest and most characters of a commit also remembered under its initials.
  static inline int64_t sentenceMemoryMinChars = 4;
  static constexpr int64_t kInitialsMemoryMaxChars = 12;
  // Snapshots remembered for Backspace (the latest ones).
  static constexpr size_t kMaxPrefixResults = 70;
  // The comment of a candidate that comes from the online-suggestion cache.
  static constexpr std::string_view kSuggestionMark = "☁";

  // The layouts in the order pinyin26, pinyin9, handwriting.
  [[nodiscard]] static std::span<const Layout> allLayouts();
  // "pinyin26", "pinyin9" or "handwriting".
  [[nodiscard]] static std::string_view layoutRawValue(Layout layout);
  // The layout whose raw value is exactly `rawValue`; none for any other text.
  [[nodiscard]] static std::optional<Layout> layoutFromRawValue(std::string_view rawValue);

  // An idle session over `engine` (borrowed; it must outlive the session), with every setting at
  // its default. Replays the pending-learning journal left by an earlier run.
  explicit InputSession(SessionEngine& engine);
  InputSession(SessionEngine& engine, Options options);
  ~InputSession();
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

  // ---- Layout and scheme -----------------------------------------------------------------------
  //
  // Changing the layout, the double-pinyin scheme (absent means full pinyin) or the Wubi switch
  // discards the composition (reset()); setting the current value changes nothing.

  [[nodiscard]] Layout layout() const { return layout_; }
  void setLayout(Layout layout);
  [[nodiscard]] const std::optional<ShuangpinScheme>& shuangpin() const { return shuangpin_; }
  void setShuangpin(std::optional<ShuangpinScheme> scheme);
  [[nodiscard]] bool wubi() const { return wubi_; }
  void setWubi(bool wubi);
  // Wubi input is wanted, the layout is pinyin26 and the engine has a Wubi table.
  [[nodiscard]] bool wubiActive() const;

  // ---- Composition state -----------------------------------------------------------------------

  // The input not yet consumed by picks.
  [[nodiscard]] const std::string& raw() const { return raw_; }
  // Replaces `raw` without re-querying. The touch hints follow what was kept: characters removed
  // or added at either end keep the hints of the others; any other change forgets every hint.
  // Bytes that are not UTF-8 are stored as U+FFFD.
  void setRaw(std::string raw);
  // One hint (or none) per character of `raw`.
  [[nodiscard]] const std::vector<std::optional<TouchHint>>& touchHintsRaw() const {
    return touchHintsRaw_;
  }
  // The hints the engine sees: one per non-apostrophe character of `raw`; empty when the hints are
  // out of step with `raw` or none is set.
  [[nodiscard]] std::vector<std::optional<TouchHint>> touchHintsForEngine() const;

  // The partial picks of this composition, in order, each with its rawConsumed.
  [[nodiscard]] const std::vector<Candidate>& picks() const { return picks_; }
  // The candidate list position of each pick.
  [[nodiscard]] const std::vector<int64_t>& pickIndexes() const { return pickIndexes_; }
  [[nodiscard]] const std::optional<FirstOffer>& firstOffer() const { return firstOffer_; }
  // The engine's answer for `raw`.
  [[nodiscard]] const CompositionResult& result() const { return result_; }
  [[nodiscard]] const std::vector<Candidate>& candidates() const { return result_.candidates; }
  [[nodiscard]] const std::vector<T9Choice>& t9Choices() const { return t9Choices_; }
  [[nodiscard]] const std::vector<T9Lock>& t9Locks() const { return t9Locks_; }
  [[nodiscard]] const std::optional<T9FastOffer>& t9FastOffer() const { return t9FastOffer_; }
  // `raw` or the picks are not empty.
  [[nodiscard]] bool isComposing() const { return !raw_.empty() || !picks_.empty(); }
  // The texts of the picks followed by the result's preedit: the marked text to show.
  [[nodiscard]] std::string composingDisplay() const;

  // The client text before the composition; with the picks it forms the engine's left context.
  [[nodiscard]] const std::string& leftContext() const { return leftContext_; }
  void setLeftContext(std::string context) { leftContext_ = std::move(context); }

  // The text of the latest commit; empty after a raw commit.
  [[nodiscard]] const std::string& lastCommitted() const { return lastCommitted_; }
  // The remembered choice to weaken when this composition commits.
  [[nodiscard]] const std::optional<MemoryChoice>& weakenOnCommit() const {
    return weakenOnCommit_;
  }

  // ---- Editing ---------------------------------------------------------------------------------

  // Appends one typed character (one extended grapheme cluster of valid UTF-8; anything else is
  // ignored) with the touch hint of its key, and re-queries. An apostrophe is dropped at the start,
  // after another apostrophe and in Wubi input; every character is dropped once `raw` holds 64.
  // In Wubi input a fifth key first moves the full code's first candidate into the picks.
  void input(std::string_view character, std::optional<TouchHint> touch = std::nullopt);
  // As input() without the query (the caller runs refreshCandidates() later); apostrophes are
  // ignored. In Wubi input it is exactly input() without the hint.
  void inputDeferred(std::string_view character, std::optional<TouchHint> touch = std::nullopt);
  // Undoes the last partial pick (its input returns to the front of `raw`), or removes the last
  // character of `raw`, and re-queries. False when there was nothing to remove.
  bool backspace();
  // Discards the composition; keeps the last commit, the left context, pending learning and the
  // settings. Does not query.
  void reset();
  // The picks' texts followed by the typed letters without apostrophes (in the nine-key layout
  // the preedit's letters when there is one, followed by the input typed since the result was
  // computed): what commitRaw() commits; empty when nothing is composed.
  [[nodiscard]] std::string textAsTyped() const;
  // textAsTyped(); then discards the composition. Nothing is learned.
  std::string commitRaw();
  // Re-queries the engine for `raw`. With `cancellation` (the token of the engine-worker job that
  // runs the refresh) its queries stop once the token is cancelled; the candidates then stay as
  // they were, and the answer is false.
  bool refreshCandidates(std::shared_ptr<EngineCancellationToken> cancellation = nullptr);
  // Records text committed without select() as the latest commit.
  void noteCommittedExternally(std::string_view text);
  // Nine-key layout: fixes the digits under strip entry `index` as its letters (plus an apostrophe
  // when a whole syllable is followed by more input), records the lock and re-queries. Ignored in
  // other layouts, for an index outside t9Choices(), and for an entry that does not start inside
  // the typed units or covers none.
  void selectT9Choice(int64_t index);

  // ---- Snapshots for Backspace -----------------------------------------------------------------

  // A copy of `raw`, the result, the strip, the fast offer, the locks and the left context.
  [[nodiscard]] Snapshot snapshot() const;
  // Puts `snapshot` back (touch hints re-aligned to its `raw`) and gives the engine the left
  // context it implies with the current picks. Queries nothing.
  void restore(const Snapshot& snapshot);
  // The remembered snapshots, oldest first; at most kMaxPrefixResults, one per raw input, all
  // under one context.
  [[nodiscard]] const std::vector<PrefixResult>& prefixResults() const { return prefixResults_; }

  // The memory key of a raw text: without apostrophes, lower-cased.
  [[nodiscard]] static std::string memoryKey(std::string_view raw);
  // The first `count` units of `raw` together with every apostrophe before and directly after
  // them ("ni'hao", 2 → "ni'"). PinyinEngine::dropUnits() gives the rest.
  [[nodiscard]] static std::string prefixUnits(std::string_view raw, int64_t count);

  // ---- Selection and commit --------------------------------------------------------------------

  // Picks candidate `index`. A pick that leaves input behind is partial: it joins the picks, the
  // rest is re-queried and the result is none. A pick that uses up the input commits: the texts
  // of all picks are returned, the commit is staged for delayed learning and the session becomes
  // idle. None, changing nothing, for an index outside candidates().
  std::optional<std::string> select(int64_t index);
  // select(0) when there are candidates; else the picks' texts (learning nothing, the last commit
  // unchanged) after reset() when there are picks; else none.
  std::optional<std::string> commitFirst();
  // The client text before the caret right after a commit was inserted (absent when unknown);
  // kept while the chain is not empty, for a Backspace that takes the commit back.
  void noteCommittedContext(std::optional<std::string> context);
  // The engine's next-word suggestions after the last commit (at most 30).
  [[nodiscard]] std::vector<Candidate> associations() const;

  // ---- Delayed learning ------------------------------------------------------------------------

  // Seconds (0 to 3.0) until everything pending matures; none when nothing is pending.
  [[nodiscard]] std::optional<double> nextPendingLearningDelay() const;
  // Applies everything pending to the user lexicon; with `matureOnly` only once it has matured.
  // The maturity timer calls it with true.
  void confirmPendingLearning(bool matureOnly);
  // Ends the chain of commits, applying (`learn`) or dropping what is pending.
  void endChain(bool learn);
  // Backspace while nothing is composed, given the client text before the caret and the current
  // selection. When the client still ends with the last commit and nothing is selected, takes that
  // commit's last character back out of the chain and drops its staged learning: true. Otherwise
  // applies everything pending and ends the chain: false.
  bool backspaceCommitted(std::optional<std::string_view> contextBefore,
                          std::optional<std::string_view> selectedText);
  // Removes candidate `index` from the user's memory (its remembered choice under the current
  // input and every learned reading) and re-queries. Ignored outside candidates().
  void forget(int64_t index);
  // Stages one word-follows-word pair.
  void stageFollow(std::string_view previous, std::string_view next);
  // The distinct words learning has added since the last call, longest first (equal lengths in the
  // order they were learned); the list is then emptied.
  std::vector<std::string> takeNewlyLearnedWords();
  // Takes a learned word back out of the user lexicon, with its remembered choices.
  void undoLearnedWord(std::string_view word);

  [[nodiscard]] const std::vector<PendingCommit>& pendingCommits() const { return pendingCommits_; }
  [[nodiscard]] const std::vector<PendingFollow>& pendingFollows() const { return pendingFollows_; }
  [[nodiscard]] const std::vector<ChainItem>& chain() const { return chain_; }
  [[nodiscard]] const std::optional<double>& chainChangedAt() const { return chainChangedAt_; }
  [[nodiscard]] const std::optional<std::string>& committedContext() const {
    return committedContext_;
  }
  [[nodiscard]] const std::vector<std::string>& newWords() const { return newWords_; }
  // The revision of the journal this session wrote or replayed last; none when it has none.
  [[nodiscard]] const std::optional<std::string>& pendingRevision() const {
    return pendingRevision_;
  }
  // The pending learning came from a journal left by an earlier run.
  [[nodiscard]] bool recoveredPending() const { return recoveredPending_; }

  // ---- Settings (no side effects) --------------------------------------------------------------

  bool t9StableFirst = true;
  bool learnAcceptedSentence = false;
  bool t9StrictMemory = false;
  bool t9CarefulMemory = true;
  int64_t t9PinMargin = 2;
  int64_t t9PinRareExtra = 2;
  int64_t t9PinRareGap = 2500;
  bool t9PinFirst = false;
  bool t9UsagePromotion = false;
  int64_t t9UsedNext = 2;
  int64_t t9UsedNextSlots = 2;
  int64_t t9UsedNextMinIndex = 1;
  bool backspaceReusesPrefix = true;
  // The refreshes are quick passes that leave the engine's neural rerank for a later full pass
  // (the controller's fast pass); the deferred stages hold and stabilise what such a pass shows.
  bool deferNeuralRerank = false;

 private:
  // ---- Refresh ---------------------------------------------------------------------------------

  // The answer and strip that a refresh replaces, kept so a cancelled query can put them back.
  struct RefreshSnapshot {
    CompositionResult result;
    std::vector<T9Choice> t9Choices;
    std::optional<T9FastOffer> t9FastOffer;
  };

  // False when a query was cancelled (the previous answer is back).
  bool refresh();
  // The request of one query of this refresh: `input` in `mode`, with the session's deferral and
  // the token refreshCandidates() was given (none on the main thread).
  [[nodiscard]] QueryRequest requestFor(std::string input, QueryRequest::Mode mode) const;
  // The 26-key query of double-pinyin keys: the keys converted to pinyin, queried without lattice
  // typos or full alternatives, each candidate's consumed letters mapped back to typed keys.
  [[nodiscard]] QueryOutcome queryShuangpin(ShuangpinScheme scheme);
  // The nine-key query of `raw`: the engine's composition for the digits (and locked letters) in
  // the WeType order, and the syllable strip. False, changing nothing, when it was cancelled.
  [[nodiscard]] bool queryNineKey();
  // The engine's WeType nine-key order applied to the result and to the strip for `raw`.
  void applyNineKeyWeTypeOrders();
  // The engine has a WeType nine-key entry for `raw` (it then decides the strip's order).
  [[nodiscard]] bool hasWeTypeT9Entry() const;
  // The stages that adjust a fresh (not cancelled) result, in their fixed order: personal order
  // and custom phrases, the typing-fix hold, nine-key stabilising and polish, the nine-key WeType
  // orders with custom phrases again, and last the snapshot for Backspace.
  void applyDeferredStages();
  // Leaves out the candidates the `displayable` option refuses.
  void dropUndisplayable();
  // The session's left context followed by the texts of the picks.
  [[nodiscard]] std::string compositionContext() const;

  // ---- Personal order and custom phrases -------------------------------------------------------

  // Re-orders the candidates by what this user did before: the best learned word first, the
  // remembered choice first, the newest tentative word third, recently used nine-key candidates
  // second, cached online suggestions from the second place on; then the custom phrases on top.
  // Wubi codes get only the custom phrases. Nothing for an empty `raw`.
  void applyPersonalOrder();
  // One reordering of applyPersonalOrder(): the facts about the typed key and the user's memory
  // it was decided from, and each of its steps.
  class PersonalOrder;
  // Puts the custom phrases bound to `key` on top in their file order, each as a symbol candidate
  // consuming `units`, and removes every other candidate with a phrase's text.
  void applyCustomPhrases(std::string_view key, int64_t units);

  // ---- Deferred nine-key stages ----------------------------------------------------------------

  // While the engine defers its rerank (a fast pass), moves the first uncorrected sentence or word
  // ahead of a leading typo correction, as `typingFixHold` allows. 26-key only.
  void holdTypingFix();
  // Remembers the nine-key first candidate of a fast pass, and keeps it first in the full pass
  // that follows for the same input and context.
  void stabilizeT9First();
  // Drops locks whose letters are gone, spells the preedit after the first candidate's syllables
  // and brings the strip entry where that candidate's reading resumes to the front.
  void polishT9();
  // Forgets the snapshots and the fast offer when the engine's WeType nine-key settings changed
  // since the last call.
  void syncWeTypeT9Configuration();

  // ---- Snapshots for Backspace -----------------------------------------------------------------

  // Stores the current state for its raw input (empties the list when reuse does not apply or
  // the context changed).
  void rememberPrefixResult();
  // Restores the newest snapshot made for this raw input, context and locks: true. False when
  // there is none or reuse does not apply.
  bool reusePrefixResult();

  // ---- Wubi ------------------------------------------------------------------------------------

  // The candidates of the Wubi code in `raw`: exact codes, completions of short codes, or after a
  // leading "z" the pinyin candidates of the rest with their Wubi codes as comments.
  [[nodiscard]] QueryOutcome queryWubi(const WubiTable& table);
  // Moves the first candidate of a full code into the picks and empties `raw`.
  void wubiTopUp();

  // ---- Statistics ------------------------------------------------------------------------------

  // "wubi", "shuangpin", or the layout's raw value.
  [[nodiscard]] std::string layoutName() const;
  // Reports one completed composition (the picks still in place) as one set of counters.
  void noteCommitForAnalytics(std::string_view text);
  // Adds whether the first candidate offered was what the user took, and reports a miss sample
  // when it was not. Only compositions of sentences, words and English words take part.
  void noteTop1ForAnalytics(std::string_view text, Analytics::Counters& counters);

  // ---- Learning and journal --------------------------------------------------------------------

  // The journal record and its parts (PendingJournal.h).
  struct StoredPair;
  struct StoredCommit;
  struct PendingJournal;
  // Names the journal's types for the programs that read and write its file outside a session:
  // the fuzz target, its seed maker and the crash-kill worker (PendingJournal.h).
  friend struct PendingJournalFile;

  // What the journal keeps of the client text before the caret after a commit: enough to tell
  // whether a later client text is the same one, not the text itself.
  struct ContextFingerprint {
    int64_t length = 0;  // UTF-8 bytes
    std::string digest;  // SHA-256 of the text, 64 lower-case hexadecimal digits

    // The fingerprint of `context`.
    [[nodiscard]] static ContextFingerprint of(std::string_view context);
    // `context` has this fingerprint.
    [[nodiscard]] bool matches(std::string_view context) const;

    friend bool operator==(const ContextFingerprint&, const ContextFingerprint&) = default;
  };

  // Writes the pending learning to the journal beside the user lexicon under a new revision, or
  // deletes the journal of the current revision when nothing is pending; with `synchronously`
  // the call returns after the file work. Does nothing while the lexicon is frozen.
  void persistPendingJournal(bool synchronously);
  // Replays a journal left by an earlier run, once per lexicon object (the first session made
  // for it), and applies what has matured. A missing or undecodable journal replays nothing; a
  // journal whose revision the lexicon has already absorbed is deleted instead.
  void restorePendingJournal();
  // Forgets the client text recorded after the last commit, and the fingerprint of a replayed
  // one.
  void clearCommittedContext();
  // Whether the client text `context` ends with `committed` as it was inserted: as committed, or
  // in the inserted form (the user may have switched the form since the commit).
  [[nodiscard]] bool endsWithCommit(std::string_view context, std::string_view committed) const;
  // Whether the client text before the caret `context` is the one recorded in
  // `committedContext_`: the same text, or after a withdrawal the same text seen through a
  // window of the client's text that slid back over the deleted character.
  [[nodiscard]] bool matchesCommittedContext(std::string_view context) const;
  // (Re-)arms the main-queue timer that confirms matured learning; cancels it when nothing is
  // pending.
  void scheduleLearningTimer();
  void onLearningTimer();
  // Brings staged times that lie ahead of the clock (the clock was set back) back to now, so
  // that maturity is never postponed by more than the delay.
  void clampFutureStamps();
  [[nodiscard]] double now() const { return clock_->now(); }
  void count(std::string_view name) { analytics_->count(name, 1); }

  // ---- Helpers ---------------------------------------------------------------------------------

  // The comment that marks a typo-corrected candidate.
  static constexpr std::string_view kCorrectionMark = "纠错";
  [[nodiscard]] static bool isCorrection(const Candidate& candidate) {
    return candidate.comment == kCorrectionMark;
  }
  // The characters of `raw` other than apostrophes: its units.
  [[nodiscard]] static int64_t unitCount(std::string_view raw);
  // The texts of `candidates` joined without separator.
  [[nodiscard]] static std::string joinedTexts(const std::vector<Candidate>& candidates);

  SessionEngine& engine_;
  std::function<std::shared_ptr<const CustomPhraseTable>()> customPhrases_;
  std::function<bool(std::string_view)> displayable_;
  std::function<std::string(std::string_view)> insertedForm_;
  std::shared_ptr<const platform::Clock> clock_;
  std::shared_ptr<Analytics> analytics_;
  std::shared_ptr<const SuggestionCache> suggestions_;
  // The engine-worker job's token while refreshCandidates() runs for it.
  std::shared_ptr<EngineCancellationToken> cancellation_;

  Layout layout_ = Layout::pinyin26;
  std::optional<ShuangpinScheme> shuangpin_;
  bool wubi_ = false;
  std::string raw_;
  std::vector<std::optional<TouchHint>> touchHintsRaw_;
  std::optional<TouchHint> pendingTouch_;
  std::vector<Candidate> picks_;
  CompositionResult result_;
  // The input `result_` answers; `raw_` runs ahead of it while deferred input waits for a query.
  std::string resultRaw_;
  std::vector<T9Choice> t9Choices_;
  std::string lastCommitted_;
  std::vector<ChainItem> chain_;
  std::optional<double> chainChangedAt_;
  std::optional<std::string> committedContext_;
  // UTF-16 length of the client text a withdrawal cut `committedContext_` from. A client that
  // answers with a bounded window before the caret shows, after the Backspace, a text of up to
  // that length ending with `committedContext_`.
  std::optional<size_t> committedWindowUnits_;
  std::vector<PendingCommit> pendingCommits_;
  std::vector<PendingFollow> pendingFollows_;
  std::optional<std::string> pendingRevision_;
  bool recoveredPending_ = false;
  // The fingerprint of the client text a replayed journal recorded; stands in for
  // `committedContext_` until the session learns a client text of its own.
  std::optional<ContextFingerprint> recoveredContext_;
  std::vector<std::string> newWords_;
  std::optional<MemoryChoice> weakenOnCommit_;
  std::optional<T9FastOffer> t9FastOffer_;
  std::vector<int64_t> pickIndexes_;
  std::optional<FirstOffer> firstOffer_;
  std::vector<T9Lock> t9Locks_;
  std::string leftContext_;
  std::vector<PrefixResult> prefixResults_;

  // The engine's WeType nine-key order settings that the snapshots and the fast offer belong to.
  struct WeTypeT9Configuration {
    int64_t mode = 0;
    int64_t depth = 0;
    bool disabled = false;

    friend bool operator==(const WeTypeT9Configuration&, const WeTypeT9Configuration&) = default;
  };
  std::optional<WeTypeT9Configuration> prefixWeTypeT9Configuration_;

  platform::WorkItem learningTimer_;
  // Expires with the session; the timer's closure checks it before touching the session.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
