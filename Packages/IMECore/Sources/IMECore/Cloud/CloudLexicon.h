#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IMECore/Auxiliary/GlossTable.h"

namespace torvik {

// One cloud word pack in memory: words with readings and weights, blocked words, word glosses and
// a phrase-gloss table, with lookup indexes by code (syllables written together), abbreviation
// (first letter of each syllable) and nine-key digits. The pack text format, the installed folder
// ("words.tsv", "phrases.tsv") and the installer are described in CloudPackFormat.md.
//
// Immutable after construction: every const member may be called from any thread. A newer pack
// replaces the whole object.
class CloudLexicon {
 public:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using StringMap = std::unordered_map<std::string, T, Hash, std::equal_to<>>;
  using GlossMap = std::map<std::string, std::string, std::less<>>;
  using WordSet = std::set<std::string, std::less<>>;

  struct Word {
    std::string w;                 // the word
    std::vector<std::string> syl;  // its syllables, one per character
    int64_t weight = 0;            // already clamped into [kMinWeight, kMaxWeight]
    bool alt = false;              // from an "R" line: an alternative reading

    // The syllables joined with single spaces.
    [[nodiscard]] std::string p() const;

    friend bool operator==(const Word&, const Word&) = default;
  };

  struct Parsed {
    int64_t version = 0;
    std::vector<Word> words;  // accepted words in line order
    GlossMap glosses;         // word to gloss, the last glossed line winning
    WordSet blocked;
    std::vector<std::pair<std::string, std::string>> phrases;  // (phrase, gloss) in line order

    friend bool operator==(const Parsed&, const Parsed&) = default;
  };

  static constexpr std::string_view kMarker = "#zefra-lexicon";
  static constexpr int64_t kFormatVersion = 1;
  static constexpr int64_t kMinWeight = -20000;
  static constexpr int64_t kMaxWeight = -3000;
  static constexpr size_t kMaxWordCharacters = 12;
  static constexpr size_t kMaxWordGlossCharacters = 120;
  static constexpr size_t kMaxPhraseCharacters = 30;
  static constexpr size_t kMaxPhraseGlossCharacters = 200;

  // Parses pack text. None when the text is not valid UTF-8 or its first non-empty line is not a
  // valid header; invalid body lines are skipped one by one.
  [[nodiscard]] static std::optional<Parsed> parse(std::string_view text);

  // Stores the fields and builds the indexes, walking `words` in order.
  CloudLexicon(int64_t version, std::vector<Word> words, GlossMap glosses, WordSet blocked,
               std::shared_ptr<const GlossTable> phrases);

  // Loads the pack installed in `directory`: "words.tsv" parsed (its "P" lines ignored) and
  // "phrases.tsv" as the phrase table (none when that file does not open). Null when "words.tsv"
  // is missing, unreadable, not UTF-8 or has no valid header; each but the first logs one
  // ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const CloudLexicon> open(
      const std::filesystem::path& directory);

  // The words whose code, abbreviation or nine-key digits equal `key` exactly, in pack order.
  [[nodiscard]] std::vector<Word> lookupCode(std::string_view code) const;
  [[nodiscard]] std::vector<Word> lookupAbbr(std::string_view abbr) const;
  [[nodiscard]] std::vector<Word> lookupT9(std::string_view t9) const;

  // Whether some key of the ascending list `sorted` begins with `prefix` (binary search).
  [[nodiscard]] static bool hasPrefix(std::span<const std::string> sorted, std::string_view prefix);

  // The largest weight among the word's entries; none when the pack does not hold it.
  [[nodiscard]] std::optional<int64_t> weight(std::string_view word) const;
  // The weight of the first entry (pack order) of `word` under `code`; none when there is none.
  [[nodiscard]] std::optional<int64_t> weight(std::string_view word, std::string_view code) const;
  // The pack's gloss of the word.
  [[nodiscard]] std::optional<std::string> gloss(std::string_view word) const;

  [[nodiscard]] int64_t version() const { return version_; }
  [[nodiscard]] const std::vector<Word>& words() const { return words_; }
  [[nodiscard]] const WordSet& blocked() const { return blocked_; }
  [[nodiscard]] const std::shared_ptr<const GlossTable>& phrases() const { return phrases_; }
  [[nodiscard]] const StringMap<std::vector<int64_t>>& byCode() const { return byCode_; }
  [[nodiscard]] const StringMap<std::vector<int64_t>>& byAbbr() const { return byAbbr_; }
  [[nodiscard]] const StringMap<std::vector<int64_t>>& byT9() const { return byT9_; }
  [[nodiscard]] const std::vector<std::string>& sortedCodes() const { return sortedCodes_; }
  [[nodiscard]] const std::vector<std::string>& sortedAbbrs() const { return sortedAbbrs_; }
  [[nodiscard]] const std::vector<std::string>& sortedT9() const { return sortedT9_; }
  [[nodiscard]] const StringMap<int64_t>& weights() const { return weights_; }
  [[nodiscard]] const GlossMap& glosses() const { return glosses_; }

  // Keys formed from syllables exactly as the indexes form them.
  [[nodiscard]] static std::string code(std::span<const std::string> syllables);
  [[nodiscard]] static std::string abbreviation(std::span<const std::string> syllables);
  // Phone-keypad digits of a code: abc 2, def 3, ghi 4, jkl 5, mno 6, pqrs 7, tuv 8, and 9 for
  // every other character (upper-case letters included).
  [[nodiscard]] static std::string t9Key(std::string_view code);
  // True when every scalar of `text` lies in U+3400..U+9FFF (true for empty text).
  [[nodiscard]] static bool isHan(std::string_view text);

  // Validates `pack` (UTF-8 pack text) and installs it into `to` as "words.tsv" and "phrases.tsv"
  // (removed when the pack has no phrases), each written whole and atomically, "phrases.tsv"
  // first. Returns the pack's version; none when the pack is invalid (nothing written) or a write
  // fails. Call from one thread at a time per folder.
  [[nodiscard]] static std::optional<int64_t> install(std::string_view pack,
                                                      const std::filesystem::path& to);
  // The installed files' texts, as install() writes them.
  [[nodiscard]] static std::string wordsFileText(const Parsed& parsed);
  [[nodiscard]] static std::string phrasesFileText(
      std::span<const std::pair<std::string, std::string>> phrases);

  // The pack folder beside the user lexicon file `userLexiconFile`.
  [[nodiscard]] static std::filesystem::path directory(
      const std::filesystem::path& userLexiconFile);
  // Same as CloudLexiconInfo::installedVersion.
  [[nodiscard]] static int64_t installedVersion(const std::filesystem::path& folder);

 private:
  [[nodiscard]] std::vector<Word> wordsAt(const StringMap<std::vector<int64_t>>& index,
                                          std::string_view key) const;

  int64_t version_ = 0;
  std::vector<Word> words_;
  WordSet blocked_;
  std::shared_ptr<const GlossTable> phrases_;
  StringMap<std::vector<int64_t>> byCode_;
  StringMap<std::vector<int64_t>> byAbbr_;
  StringMap<std::vector<int64_t>> byT9_;
  std::vector<std::string> sortedCodes_;
  std::vector<std::string> sortedAbbrs_;
  std::vector<std::string> sortedT9_;
  StringMap<int64_t> weights_;
  GlossMap glosses_;
};

}  // namespace torvik
