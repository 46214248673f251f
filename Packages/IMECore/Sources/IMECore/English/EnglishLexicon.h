#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace torvik {

// English words offered beside Chinese candidates: the sorted word list of "english.txt" for exact
// checks and prefix completions, the frequency-ordered "english_rank.txt", a nine-key index, short
// Chinese meanings from "en_dict.tsv", and a splitter of run-together letters into words.
//
// The three files are read once, in the background; the constructor returns at once. Until that
// load has stored its tables every lookup answers as if the data were empty, and when
// "english.txt" cannot be read the lexicon stays empty for good. A reader sees either no tables or
// all of them, never a mixture.
//
// Threads: every member may be called from any thread at any time. Lookups take the lexicon's lock
// only to read (or take a snapshot of) the tables.
class EnglishLexicon {
 public:
  using Job = std::function<void()>;
  // Runs a job on some background thread, now or later. It may also drop the job, in which case
  // the lexicon stays empty (and waitUntilLoaded() does not return).
  using Executor = std::function<void(Job)>;

  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Nine-key digit code to the words with that code, best first.
  using T9Index =
      std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>>;

  // Starts loading `url` ("english.txt"; its companions "english_rank.txt" and "en_dict.tsv" are
  // taken from the same folder) through `executor`, or on a thread of its own when `executor` is
  // empty. With no url nothing is loaded. Never fails; each of the three files that is there but
  // cannot be read as UTF-8 text, or holds not one letter, logs one ResourceLog line from the load
  // and adds nothing.
  explicit EnglishLexicon(std::optional<std::filesystem::path> url, Executor executor = {});
  // Asks a load still running to stop and drops its results. Waits for the lexicon's own load
  // thread; a job handed to an outside executor keeps only shared state alive and may run (and do
  // nothing) after the lexicon is gone.
  ~EnglishLexicon();
  EnglishLexicon(const EnglishLexicon&) = delete;
  EnglishLexicon& operator=(const EnglishLexicon&) = delete;

  // Blocks until the background load has finished, with or without data. Returns at once when
  // there was nothing to load.
  void waitUntilLoaded() const;

  // The short Chinese meaning stored for the lower-cased text; none for a text containing an ASCII
  // space, for a word not in the dictionary, and while loading.
  [[nodiscard]] std::optional<std::string> meaning(std::string_view text) const;
  // The first `limit` words whose nine-key code is exactly `digits`, best first; empty when none,
  // when `limit` is not positive, and while loading.
  [[nodiscard]] std::vector<std::string> t9Matches(std::string_view digits, int64_t limit) const;
  // Whether the ranked list holds the word, ignoring case.
  [[nodiscard]] bool isCommon(std::string_view word) const;
  // Whether the word list holds the word, ignoring case.
  [[nodiscard]] bool contains(std::string_view word) const;
  // Up to `limit` words of the word list that start with `prefix` ignoring case, spelled as
  // stored, shortest first (equal lengths in code-point order). At most 400 words of the list are
  // considered. Empty for an empty prefix or a limit that is not positive.
  [[nodiscard]] std::vector<std::string> completions(std::string_view prefix, int64_t limit) const;
  // Up to `limit` words of the ranked list, in rank order and spelled as stored, that are longer
  // than `prefix` and start with it ignoring case. Empty when `limit` is not positive.
  [[nodiscard]] std::vector<std::string> rankedCompletions(std::string_view prefix,
                                                           int64_t limit) const;
  // Splits 5 to 40 run-together ASCII letters into two or more lower-case words of at least four
  // letters, none of which reads as full pinyin; none when no such split is the best one, and
  // while loading.
  [[nodiscard]] std::optional<std::vector<std::string>> phraseSplit(std::string_view text) const;

  // Runs `body` with the sorted word list (empty while loading) under the lexicon's lock. The
  // reference is valid only during the call; `body` must not call back into this lexicon.
  void withWords(const std::function<void(const std::vector<std::string>&)>& body) const;

  // The first index of `words` whose lower-cased form is not below `key` (a lower-case text),
  // comparing unsigned bytes; `words` must be sorted by their lower-cased forms.
  [[nodiscard]] static int64_t lowerBound(const std::vector<std::string>& words,
                                          std::string_view key);

  // The common phrase (words separated by single spaces) that the letters spell or begin; none
  // otherwise.
  [[nodiscard]] static std::optional<std::string> phraseCompletion(std::string_view input);
  // The words joined by single spaces with "i" written as "I", in the capitalisation of `input`.
  [[nodiscard]] static std::string phraseText(const std::vector<std::string>& words,
                                              std::string_view input);
  // `to` in the capitalisation of the typed text `of`: all capitals when `of` has two or more
  // characters and equals its upper-case form, first letter capital when `of` starts with an
  // upper-case letter, otherwise unchanged.
  [[nodiscard]] static std::string applyCase(std::string_view of, std::string_view to);

  // The keypad digit code of a word (lower-cased, letters a-z only); none for an empty word or one
  // with any other character.
  [[nodiscard]] static std::optional<std::string> t9Code(std::string_view word);
  // The nine-key index of `ranked` followed by `words`: words of 2 to 16 characters with a code,
  // the first spelling of each lower-cased form only, and "OK" first in the list of "65".
  [[nodiscard]] static T9Index buildT9Index(const std::vector<std::string>& ranked,
                                            const std::vector<std::string>& words);
  // The short display form of a dictionary meaning field; none when nothing usable is left.
  [[nodiscard]] static std::optional<std::string> shortMeaning(std::string_view raw);

  // Lower-case letter a-z to its keypad digit 2-9.
  [[nodiscard]] static const std::map<char, int64_t>& t9Keys();
  // The two-letter words the phrase splitter accepts.
  [[nodiscard]] static const std::array<std::string_view, 27>& twoLetterWords();
  // Common phrases in lower case, in the order phraseCompletion() searches them.
  [[nodiscard]] static const std::array<std::string_view, 63>& commonPhrases();

 private:
  struct Tables;
  struct State;

  // Reads and indexes the three files off the caller's thread; null when "english.txt" cannot be
  // read or the lexicon was destroyed meanwhile.
  [[nodiscard]] static std::shared_ptr<const Tables> loadTables(const std::filesystem::path& url,
                                                                const State& state);
  [[nodiscard]] std::shared_ptr<const Tables> snapshot() const;

  std::shared_ptr<State> state_;
  std::thread loader_;
};

}  // namespace torvik
