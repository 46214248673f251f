#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
// Threads: not thread-safe, not even for const calls (the prefix and completion queries build
// their sorted lists on first use). It is used by one thread at a time: the main thread, or the
// engine worker while the main thread waits for it. No call blocks.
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

  // ---- Creation --------------------------------------------------------------------------------

  // An empty lexicon tied to the lexicon file `url` (absent: nothing is ever read or written).
  // Never fails.
  explicit UserLexicon(std::optional<std::filesystem::path> url = std::nullopt);
  UserLexicon(const UserLexicon&) = delete;
  UserLexicon& operator=(const UserLexicon&) = delete;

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

  // ---- Scoring helpers -------------------------------------------------------------------------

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

  // The cap on the number of items.
  [[nodiscard]] int64_t maxItems() const { return maxItems_; }
  void setMaxItems(int64_t maxItems) { maxItems_ = maxItems; }

  // The tables hold changes not yet saved.
  [[nodiscard]] bool dirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }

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
};

}  // namespace torvik
