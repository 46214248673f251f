#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/AtomicFile.h"

namespace torvik {

// A user word taken from another input method. The companion app gathers these from the other
// input methods' stores (ForeignIMEImport), writes the list to the hand-off file
// "import_words.json", and the input method merges it with UserLexicon::importWords().
//
// The rules a word must meet (accept()) live here, beside the record, so that both the gatherer
// and the user lexicon apply the same ones: the hand-off file can be written by any local process,
// so the lexicon checks every record again before it merges it.
//
// All statics are pure functions of their arguments (the file functions: of the file), callable
// from any thread.
struct ImportedWord {
  std::string word;                    // the word, Han characters only
  std::vector<std::string> syllables;  // one lower-case pinyin syllable per character
  int64_t count = 0;                   // use count, 1 to countCap
  double time = 0;                     // last use, seconds since 1970-01-01 UTC

  friend bool operator==(const ImportedWord&, const ImportedWord&) = default;

  // ---- Acceptance ------------------------------------------------------------------------------

  // The highest count kept.
  static constexpr int64_t countCap = 5;
  // The longest word, in characters, taken with a count of 2 or more.
  static constexpr int64_t maxLength = 8;
  // The longest word taken when it was used only once.
  static constexpr int64_t onceMaxLength = 4;
  // The age, in seconds, given to a word whose last use is unknown or not believable: 30 days.
  static constexpr double kUnknownTimeAge = 2592000;
  // The most records one import looks at; later records of the list are ignored. Equal to the
  // user lexicon's default cap, so a larger list could not be kept anyway.
  static constexpr int64_t kMaxImportRecords = 200000;

  // True when every Unicode scalar of `text` lies in U+3400..U+9FFF or U+F900..U+FAFF; true for
  // the empty text, false for text that is not valid UTF-8.
  [[nodiscard]] static bool isHan(std::string_view text);

  // Each syllable lower-cased (full Unicode case mapping); one that is then exactly "lve" becomes
  // "lue" and exactly "nve" becomes "nue". Order and count unchanged.
  [[nodiscard]] static std::vector<std::string> normalize(std::span<const std::string> syllables);

  // The word as it may be stored, or none when it is refused. Taken are non-empty Han words (see
  // isHan()) with exactly one syllable per character after normalize(), every syllable one of
  // Syllables::all(), and either a count of 2 or more with 2 to maxLength characters or a count
  // of exactly 1 with 2 to onceMaxLength characters. The result has the normalised syllables, the
  // count capped at countCap, and `time` when it is after 1970 and before `now` (seconds since
  // 1970); any other time, NaN and infinities included, and an absent one, become
  // now − kUnknownTimeAge.
  [[nodiscard]] static std::optional<ImportedWord> accept(std::string_view word,
                                                          std::span<const std::string> syllables,
                                                          int64_t count, std::optional<double> time,
                                                          double now);

  // ---- The hand-off file -----------------------------------------------------------------------
  //
  // A JSON array of objects with the keys "word" (string), "syllables" (array of strings),
  // "count" (integer) and "time" (number). Reading requires all four keys in any order and
  // ignores other keys; writing writes exactly these four.

  // The file's name in the shared support folder.
  static constexpr std::string_view kHandOffFileName = "import_words.json";
  // A larger hand-off file is refused unread: room for kMaxImportRecords records of the longest
  // acceptable kind (about 160 bytes each), while its decoded form stays a few hundred megabytes.
  static constexpr int64_t kMaxHandOffFileBytes = int64_t{32} << 20;

  // `words` as the file's JSON text, in list order. A time that is not finite is written as 0
  // (refused as a time when read back, so it becomes "unknown"), and bytes that are not UTF-8 as
  // U+FFFD, so the text always reads back. None only when the encoder itself fails.
  [[nodiscard]] static std::optional<std::string> encodeList(std::span<const ImportedWord> words);

  // The records of the file's JSON text, in order; none when the text is not such an array: bad
  // JSON or UTF-8, an element that is not an object, a missing key, a member of the wrong type, a
  // count that is not a whole number within int64_t. Records are not checked against accept().
  [[nodiscard]] static std::optional<std::vector<ImportedWord>> decodeList(std::string_view json);

  // Why the hand-off file could not be read.
  enum class ReadFailure {
    missing,      // nothing at the path
    unreadable,   // not a regular file, or reading failed
    tooLarge,     // above kMaxHandOffFileBytes
    undecodable,  // decodeList() refused the bytes
  };

  // The records of the hand-off file at `path`. The file is opened without blocking, so a FIFO
  // placed there cannot hang the caller. Blocking file I/O.
  [[nodiscard]] static std::expected<std::vector<ImportedWord>, ReadFailure> readHandOffFile(
      const std::filesystem::path& path);

  // Writes `words` to `path` whole and atomically (temporary file, sync, rename), mode 0600,
  // creating missing folders with mode 0700. Fails with the file step's error, or EINVAL when the
  // list cannot be encoded. Blocking file I/O.
  [[nodiscard]] static std::expected<void, platform::AtomicFile::Error> writeHandOffFile(
      const std::filesystem::path& path, std::span<const ImportedWord> words);
};

}  // namespace torvik
