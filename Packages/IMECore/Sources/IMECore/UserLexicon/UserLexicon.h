#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "IMECore/UserLexicon/ImportedWord.h"
#include "IMECore/UserLexicon/OrderedMap.h"

namespace torvik {

// The user's own dictionary: the word readings the user has picked (with use count, last use and
// a tentative mark), the candidates picked for each typed code (remembered choices), learned
// word → next-word counts, and blocked words. The engine owns the one instance.
//
// Items are keyed by word + "|" + reading, the reading being the syllables joined by single
// spaces ("你好|ni hao"). Every item is indexed by its code (syllables run together, "nihao"), its
// abbreviation (first character of each syllable, "nh") and its nine-key digit string ("64426").
// Index lists keep the order in which keys entered them; the tables iterate in insertion order,
// so equal scores rank the same on every run.
//
// The tables live in memory; the lexicon file (JSON) is read once by the constructor and written
// whole by save(), on a serial save queue shared by every lexicon of the process. The pending
// learning journal beside it is moved as opaque bytes on a second serial queue; a save-queue job
// may wait for the journal queue, never the reverse.
//
// Threads: not thread-safe, not even for const calls (the prefix and completion queries build
// their sorted lists on first use). It is used by one thread at a time: the main thread, or the
// engine worker while the main thread waits for it. Only the constructor, save(false),
// backupOnce(), readPending() and writePending(…, true) wait for file work; background jobs see
// copies taken on the calling thread, never the tables.
class UserLexicon {
 public:
  // One learned word reading.
  struct Item {
    std::string w;                  // the word
    std::string p;                  // its reading, syllables joined by single spaces
    int64_t c = 0;                  // use count
    double t = 0;                   // last use, seconds since 1970-01-01 UTC
    std::optional<bool> tentative;  // true for a first, unconfirmed use; absent differs from false

    // w + "|" + p.
    [[nodiscard]] std::string key() const;

    friend bool operator==(const Item&, const Item&) = default;
  };

  // One remembered candidate for a memory key.
  struct Choice {
    std::string text;  // the candidate text the user picked
    int64_t c = 0;     // how often it was picked
    double t = 0;      // last pick, seconds since 1970-01-01 UTC

    friend bool operator==(const Choice&, const Choice&) = default;
  };

  // One completion of words(startingWith:limit:): the word, what follows the prefix, its count.
  struct Completion {
    std::string word;
    std::string rest;
    int64_t count = 0;

    friend bool operator==(const Completion&, const Completion&) = default;
  };

  // Use count and last use (seconds since 1970) of one item; both 0 for an unknown item.
  struct UsageDetail {
    int64_t count = 0;
    double lastUsed = 0;

    friend bool operator==(const UsageDetail&, const UsageDetail&) = default;
  };

  // A learned next word and how often it followed.
  struct Follower {
    std::string text;
    int64_t count = 0;

    friend bool operator==(const Follower&, const Follower&) = default;
  };

  using ItemTable = OrderedMap<Item>;  // item key → item
  using ChoiceTable =
      OrderedMap<std::vector<Choice>>;            // memory key → choices, first recorded first
  using FollowerTable = OrderedMap<int64_t>;      // next word → times seen
  using BigramTable = OrderedMap<FollowerTable>;  // word → its followers

  static constexpr int64_t kDefaultMaxItems = 200000;

  // ---- Limits of learning ----------------------------------------------------------------------

  static constexpr int64_t kMaxLearnedSyllables = 16;     // syllables of a learned word
  static constexpr int64_t kMaxPairWordCharacters = 8;    // characters of either word of a pair
  static constexpr int64_t kMaxFollowers = 40;            // next words kept per first word
  static constexpr int64_t kMaxBigramFirstWords = 5000;   // first words before pruning
  static constexpr int64_t kBigramFirstWordsKept = 4500;  // first words kept by pruning
  static constexpr int64_t kMaxMemoryKeyCharacters = 40;  // characters of a memory key
  static constexpr int64_t kMaxChoiceKeys = 30000;        // memory keys before trimming
  static constexpr int64_t kChoiceKeysDroppedPerTrim = 3000;
  static constexpr int64_t kChoiceCountCap = 20;                // count cap in the recency score
  static constexpr double kSingleChoiceFreshSeconds = 1209600;  // 14 days

  // ---- Creation --------------------------------------------------------------------------------

  // What a lexicon uses from its surroundings. A null member means the process-wide default.
  // Lexicons over the same file must share their save queue, so that a load waits for the other's
  // queued saves; tests pass queues of a manual run loop and a manual clock.
  struct Options {
    // The wall clock that stamps learning and judges ages; default the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // Serial queue of lexicon file writes; default defaultSaveQueue().
    std::shared_ptr<platform::DispatchQueue> saveQueue = nullptr;
    // Serial queue of journal file work; default defaultPendingQueue().
    std::shared_ptr<platform::DispatchQueue> pendingQueue = nullptr;
  };

  // The lexicon file's record: a snapshot of the tables. Items in table order, blocked words in
  // set order, every table in its own order.
  struct Store {
    std::vector<Item> items;
    BigramTable bigrams;
    std::vector<std::string> blocked;
    ChoiceTable choices;
    std::optional<std::string> appliedPendingRevision;

    // The record as one line of JSON ("items", "bigrams", "blocked", "choices" always, and
    // "appliedPendingRevision" when present; "tentative" only when set). Tables keep their order.
    // Times that are not finite are written as 0, and bytes that are not UTF-8 as U+FFFD, so the
    // file always reads back. None only when the encoder itself fails.
    [[nodiscard]] std::optional<std::string> encoded() const;
    // A record read from damaged text, and how many of its entries were left out.
    struct Decoded;
    // The record in `json`, with the tables in the order of the text (a key met twice keeps its
    // first place and its last value). Damage confined to entries is left out and counted: an
    // item, choice, follow-up count or blocked word that is malformed (a member missing or of
    // the wrong type, a count that is not an integer in range, a number beyond a double's range
    // such as 1e400), a table of the wrong type, and any entry whose text held bytes that are not
    // UTF-8 or an escape of half a surrogate pair ("\ud800"). None when the text is not a JSON
    // object with an "items" array (bad JSON, truncated, another root). Linear in the size of
    // the text.
    [[nodiscard]] static std::optional<Decoded> decodeSkippingDamage(std::string_view json);
    // As decodeSkippingDamage, but none when anything would be left out.
    [[nodiscard]] static std::optional<Store> decode(std::string_view json);

    friend bool operator==(const Store&, const Store&) = default;
  };

  // A lexicon tied to the lexicon file `url` (absent: nothing is ever read or written), loaded
  // from that file at once after the saves already queued have run. A missing file leaves the
  // lexicon empty. A file that cannot be decoded at all (or a folder, device or oversized file
  // in its place) is renamed to "<name>.corrupt-<yyyyMMdd-HHmmss>[-<n>].json" beside it (never
  // over an earlier one) and the lexicon starts empty; when even that rename fails, this lexicon
  // never saves, so the file is not lost. Damaged entries are left out while the rest loads, and
  // a copy of the file as it was is kept once under such a name. A file that exists but cannot
  // be read (permissions, I/O) keeps its name, the lexicon starts empty and never saves over it.
  // Saves write through a symbolic link at `url` to the file it names. Never fails.
  explicit UserLexicon(std::optional<std::filesystem::path> url = std::nullopt);
  UserLexicon(std::optional<std::filesystem::path> url, Options options);
  UserLexicon(const UserLexicon&) = delete;
  UserLexicon& operator=(const UserLexicon&) = delete;

  // The process-wide serial queues, "torvik.userlexicon.save" (utility) and
  // "torvik.userlexicon.pending" (user-initiated), made on first use and never destroyed.
  [[nodiscard]] static std::shared_ptr<platform::DispatchQueue> defaultSaveQueue();
  [[nodiscard]] static std::shared_ptr<platform::DispatchQueue> defaultPendingQueue();

  // ---- Read-only lookups -----------------------------------------------------------------------

  // The number of items.
  [[nodiscard]] int64_t count() const;
  // Every item, most recently used first; equal times keep table order.
  [[nodiscard]] std::vector<Item> allItems() const;

  // The items whose code, abbreviation or digit string equals the argument, in the order their
  // keys entered the index; empty when none. Unranked: callers sort what they need.
  [[nodiscard]] std::vector<Item> lookupCode(std::string_view code) const;
  [[nodiscard]] std::vector<Item> lookupAbbr(std::string_view abbr) const;
  [[nodiscard]] std::vector<Item> lookupT9(std::string_view t9) const;

  // Whether any item's code (digit string) starts with `prefix`. An empty prefix is true whenever
  // there is an item.
  [[nodiscard]] bool hasCodePrefix(std::string_view prefix) const;
  [[nodiscard]] bool hasT9Prefix(std::string_view prefix) const;

  // The count of the item (word, reading with single spaces); 0 when absent.
  [[nodiscard]] int64_t usage(std::string_view word, std::string_view pinyin) const;
  // Count and last use of that item; {0, 0} when absent.
  [[nodiscard]] UsageDetail usageDetail(std::string_view word, std::string_view pinyin) const;
  // True only when the item for `word` and `syllables` exists and is marked tentative.
  [[nodiscard]] bool isTentative(std::string_view word,
                                 std::span<const std::string> syllables) const;

  // The user's words that start with `startingWith` (by characters) and are longer than it, at most
  // `limit` of them: highest count first, then most recent use, then table order. Empty for an
  // empty prefix or a limit below 1.
  [[nodiscard]] std::vector<Completion> words(std::string_view startingWith, int64_t limit) const;

  // The learned next words of `of`, most frequent first (equal counts keep table order).
  [[nodiscard]] std::vector<Follower> followers(std::string_view of) const;

  // ---- Learning, choices and follow-ups --------------------------------------------------------
  //
  // Main thread only (see the class comment). Each call changes the tables in memory and marks
  // the lexicon dirty when it changed something; nothing is written until the next save. While
  // the lexicon is frozen, learn, learnHomophone, learnBigram, recordChoice, weakenChoice and
  // forgetChoices do nothing; the other calls work as usual. Texts that are not valid UTF-8 are
  // never learned or recorded. Counts stop at the largest int64_t instead of wrapping.

  // Counts one use of `word` read as `syllables` (one syllable per character, at most 16), stamped
  // now and confirmed (tentative false). Other inputs change nothing. Evicts when the item count
  // goes over maxItems().
  void learn(std::string_view word, std::span<const std::string> syllables);
  // As learn(), but a word met for the first time is marked tentative; a second use confirms it.
  void learnHomophone(std::string_view word, std::span<const std::string> syllables);
  // Counts that `next` followed `first` (each 1 to 8 characters). A first word keeps at most 40
  // next words (the least counted other than `next` goes); above 5000 first words the table is
  // pruned to 4500, keeping `first`.
  void learnBigram(std::string_view first, std::string_view next);

  // Remembers that `text` was picked for the memory key `key` (at most 40 characters): one more
  // pick, stamped now. Above 30000 keys, the 3000 keys used longest ago are dropped.
  void recordChoice(std::string_view key, std::string_view text);
  // Halves the count of the first choice of `text` under `key` (toward zero); a choice of count 1
  // or less goes instead, and so does a key left without choices. Times stay.
  void weakenChoice(std::string_view key, std::string_view text);
  // Drops every choice of `text` under `key`, and the key when nothing is left. Marks the lexicon
  // dirty whenever the key exists, even when nothing matched.
  void forgetChoice(std::string_view key, std::string_view text);
  // forgetChoice() for every memory key.
  void forgetChoices(std::string_view text);
  // The remembered text to put first for `key`: the choice with the best recencyScore() (the
  // earliest recorded wins ties), when it was picked more than once or within the last 14 days
  // and is not blocked; otherwise none (never a second best).
  [[nodiscard]] std::optional<std::string> preferredChoice(std::string_view key) const;

  // Removes every reading of `word`; follow-ups and choices that mention it stay.
  void remove(std::string_view word);
  // Removes `word` as remove() does and blocks it; unblock() lifts the block.
  void block(std::string_view word);
  void unblock(std::string_view word);
  // Empties every table (items, follow-ups, choices, blocked words); the applied journal revision
  // stays.
  void removeAll();

  // ---- Import ----------------------------------------------------------------------------------

  // How many items an import stored new and how many it strengthened.
  struct ImportCounts {
    int64_t added = 0;
    int64_t updated = 0;

    friend bool operator==(const ImportCounts&, const ImportCounts&) = default;
  };

  // Merges words from another input method, in list order (a word listed twice is merged twice).
  // Only the first ImportedWord::kMaxImportRecords records are looked at, and each is first put
  // through ImportedWord::accept() with the clock's time now: refused and blocked words are
  // skipped; the others are merged with their syllables normalised, the count capped and a time
  // that is unknown or not in the past set to 30 days ago. A new word is stored with that count
  // and time; a stored one is replaced only when the import counts it higher or the stored one is
  // tentative, by the larger count, the later time and tentative false. When anything changed,
  // rebuilds the indexes once, marks the lexicon dirty and evicts above maxItems(). Frozen:
  // changes nothing and returns {0, 0}. Main thread only.
  ImportCounts importWords(std::span<const ImportedWord> words);

  // ---- File store, save queue, journal file and backups ----------------------------------------
  //
  // Main thread only. Without a file location each of these does nothing (readPending() gives
  // none). Files are written whole through a temporary file in the same folder that is synced and
  // renamed over the old one; new files get mode 0600, new folders 0700.

  // Writes the tables when they hold unsaved changes (dirty()). The snapshot is taken here and
  // dirty() turns false; a write that then fails makes dirty() true again until a later write
  // succeeds, and the next save writes again. With `async` true the call never waits: the write is
  // queued, and further saves before it runs replace its snapshot, so they collapse into one write
  // of the newest tables. With `async` false the call returns after the write (an unchanged
  // lexicon only waits for the writes already queued), and a queued snapshot is dropped as older.
  // A lexicon whose unreadable file could not be set aside never saves (see the constructor).
  void save(bool async);

  // Replaces the journal file with `bytes`, or deletes it when `bytes` is none, on the journal
  // queue; with `synchronously` the call returns after that. Failures are logged and ignored. A
  // lexicon that never saves leaves the journal file as it is: the learning in it can reach a
  // lexicon file only in a later run.
  void writePending(std::optional<std::string> bytes, bool synchronously);
  // The journal's bytes, read after the saves already queued have run; none when it is missing or
  // unreadable.
  [[nodiscard]] std::optional<std::string> readPending();
  // Deletes the journal after the saves already queued, but only when it is a JSON object whose
  // "revision" is the string `revision`; any other journal stays. When `revision` is
  // appliedPendingRevision() (the journal's learning is in these tables), the journal goes only
  // if the lexicon file, as this lexicon last wrote or read it, records that revision: after a
  // failed write, or while saves are held back, it stays for a later run to replay. Returns at
  // once.
  void clearPending(std::string_view revision);

  // Once per tag: unless a backup with this tag exists, saves synchronously and copies the lexicon
  // file to "<name>.backup-<tag>.json" beside it. A failed copy leaves no backup, so a later call
  // tries again. A tag that is empty or holds "/" or NUL does nothing.
  void backupOnce(std::string_view tag);

  // Where the lexicon, its journal and a backup with `tag` live; none without a location (or for
  // a tag backupOnce() refuses).
  [[nodiscard]] const std::optional<std::filesystem::path>& url() const { return url_; }
  [[nodiscard]] std::optional<std::filesystem::path> pendingURL() const;
  [[nodiscard]] std::optional<std::filesystem::path> backupURL(std::string_view tag) const;

  // ---- Scoring helpers -------------------------------------------------------------------------

  // min(count, 20) + 3 × e^(−age / 7), the age being the days from `lastUsed` to `now` (seconds
  // since 1970). A last use in the future counts as age 0; an unknown (NaN) age adds nothing.
  [[nodiscard]] static double recencyScore(int64_t count, double lastUsed, double now);

  // The ranking bonus of a learned word used `count` times, last at `lastUsed` (seconds since
  // 1970; 0 or less means unknown): 0 below one use, else 1000 + 3000 × min(count, 5) plus a
  // recency part of at most 2500 that halves in about ten days. `now` is the current time in
  // seconds since 1970; the two-argument form reads the system clock.
  [[nodiscard]] static int64_t bonus(int64_t count, double lastUsed);
  [[nodiscard]] static int64_t bonus(int64_t count, double lastUsed, double now);

  // The nine-key digit string of `text`: one digit per character, abc 2, def 3, ghi 4, jkl 5,
  // mno 6, pqrs 7, tuv 8 and 9 for everything else (w x y z, upper case, ü, digits, …).
  [[nodiscard]] static std::string t9Digits(std::string_view text);

  // word + "|" + pinyin: the key of the item for a word and its reading.
  [[nodiscard]] static std::string itemKey(std::string_view word, std::string_view pinyin);

  // ---- Tables ----------------------------------------------------------------------------------

  [[nodiscard]] const ItemTable& items() const { return items_; }
  [[nodiscard]] const ChoiceTable& choices() const { return choices_; }
  [[nodiscard]] const OrderedSet& blocked() const { return blocked_; }
  [[nodiscard]] const BigramTable& bigrams() const { return bigrams_; }

  // ---- State -----------------------------------------------------------------------------------

  // While frozen, every learning operation does nothing.
  [[nodiscard]] bool frozen() const { return frozen_; }
  void setFrozen(bool frozen) { frozen_ = frozen; }

  // The cap on the number of items. Learning or an import that leaves more items drops the least
  // used, oldest ones down to maxItems × 9 / 10 in one go; setting the cap evicts nothing by
  // itself, and neither does loading.
  [[nodiscard]] int64_t maxItems() const { return maxItems_; }
  void setMaxItems(int64_t maxItems) { maxItems_ = maxItems; }

  // The tables hold changes not yet saved: changed since the last snapshot, or the last write
  // failed. setDirty(false) forgets the first, not a failed write.
  [[nodiscard]] bool dirty() const;
  void setDirty(bool dirty) { dirty_ = dirty; }
  // The last write of the file failed (it is tried again by the next save).
  [[nodiscard]] bool lastSaveFailed() const;

  // Revision of the last pending-learning journal whose learning is already in this lexicon.
  [[nodiscard]] const std::optional<std::string>& appliedPendingRevision() const {
    return appliedPendingRevision_;
  }
  void setAppliedPendingRevision(std::optional<std::string> revision) {
    appliedPendingRevision_ = std::move(revision);
  }

  // Set by the first input session that replays the journal for this lexicon object.
  [[nodiscard]] bool pendingRecoveryClaimed() const { return pendingRecoveryClaimed_; }
  void setPendingRecoveryClaimed(bool claimed) { pendingRecoveryClaimed_ = claimed; }

 private:
  friend class UserLexiconTestPeer;

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Derived key → item keys, in the order they entered. Never iterated for results, so the hash
  // order does not leak.
  using IndexTable =
      std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>;
  using SortedList = std::vector<std::string>;

  // ---- Index maintenance -----------------------------------------------------------------------

  // Adds `item`, or replaces the stored item with the same key (its index entries then stay).
  void insert(Item item);
  // Inserts `text` into the ascending list `into` unless it is already there.
  static void insertSorted(std::string_view text, SortedList& into);
  // Empties the indexes and the sorted lists and inserts every item again, in table order.
  void rebuildIndex();

  // ---- Learning helpers ------------------------------------------------------------------------

  // The current wall-clock time in seconds since 1970.
  [[nodiscard]] double now() const;
  void learnReading(std::string_view word, std::span<const std::string> syllables, bool homophone);
  // Drops the first words with the lowest follow-up totals down to 4500, never `keeping`.
  void pruneBigrams(std::string_view keeping);
  // Drops the least used, oldest items down to 90 % of maxItems() and rebuilds the indexes.
  void evict();

  // ---- Store helpers ---------------------------------------------------------------------------

  // What queued save jobs share with the lexicon; outlives it while a job holds it.
  struct SaveState;

  // Reads the lexicon file into the empty tables (constructor only).
  void load();
  // Keeps an unreadable lexicon file under a new name, or holds every save back; `why` the file
  // could not be used, for the one log line.
  void setAsideUnreadableFile(std::string_view why);
  // Never saves again, so that a file this lexicon could not read stays as it is; logs `why`.
  void holdSaves(std::string_view why);
  // Keeps a copy of the lexicon file's `bytes`, from which damaged entries were left out, unless
  // a kept copy with the same bytes exists already.
  void keepDamagedCopy(std::string_view bytes);
  // "<name>.corrupt-<stamp>[-<n>].json" beside the lexicon file.
  [[nodiscard]] std::filesystem::path asideURL(std::string_view stamp, int n) const;
  [[nodiscard]] Store snapshot() const;
  // Encodes and writes `store` to the state's file (on the save queue); records the outcome in
  // the state.
  static void writeSnapshot(SaveState& state, const Store& store);
  // The queues of this lexicon, resolving the defaults on first use.
  [[nodiscard]] const std::shared_ptr<platform::DispatchQueue>& saveQueue();
  [[nodiscard]] const std::shared_ptr<platform::DispatchQueue>& pendingQueue();

  [[nodiscard]] std::vector<Item> itemsListed(const IndexTable& index, std::string_view key) const;
  [[nodiscard]] static bool hasPrefix(const IndexTable& index, std::optional<SortedList>& sorted,
                                      std::string_view prefix);

  // ---- Members ---------------------------------------------------------------------------------

  ItemTable items_;
  IndexTable byCode_;
  IndexTable byAbbr_;
  BigramTable bigrams_;
  std::optional<std::filesystem::path> url_;
  bool dirty_ = false;
  int64_t maxItems_ = kDefaultMaxItems;
  bool frozen_ = false;
  std::optional<std::string> appliedPendingRevision_;
  bool pendingRecoveryClaimed_ = false;
  ChoiceTable choices_;
  OrderedSet blocked_;
  // Built by the first query that needs them, then kept current by insert().
  mutable std::optional<SortedList> sortedCodes_;
  mutable std::optional<SortedList> sortedKeys_;
  IndexTable byT9_;
  mutable std::optional<SortedList> sortedT9_;
  std::shared_ptr<const platform::Clock> clock_;
  std::shared_ptr<platform::DispatchQueue> saveQueue_;     // resolved on first use
  std::shared_ptr<platform::DispatchQueue> pendingQueue_;  // resolved on first use
  std::shared_ptr<SaveState> saveState_;                   // holds queuedStore
  bool savesHeld_ = false;  // an unreadable file could not be set aside
};

struct UserLexicon::Store::Decoded {
  Store store;
  int64_t skipped = 0;  // entries left out
};

}  // namespace torvik
