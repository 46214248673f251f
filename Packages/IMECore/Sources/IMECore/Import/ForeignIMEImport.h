#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Import/LevelDBReader.h"
#include "IMECore/UserLexicon/ImportedWord.h"

namespace torvik {

// Reads the user words of other input methods: WeType's user-word store (a LevelDB folder) and
// rows of the system Simplified Pinyin input method's user dictionary, filters them by the rules
// of ImportedWord::accept() and merges the words of several sources into one list for the
// hand-off file. Run by the companion app; the input method uses only ImportedWord.
//
// Every function is static and a pure function of its arguments (weTypeWords(): of the folder
// too); `now` is the wall-clock time in seconds since 1970, read once by the caller. Refused or
// malformed words are dropped silently; only an unreadable store is an error. Any thread.
class ForeignIMEImport {
 public:
  static constexpr int64_t countCap = ImportedWord::countCap;
  static constexpr int64_t maxLength = ImportedWord::maxLength;
  static constexpr int64_t onceMaxLength = ImportedWord::onceMaxLength;

  // See ImportedWord::isHan(), normalize() and accept(): the gatherer and the user lexicon share
  // one set of rules.
  [[nodiscard]] static bool isHan(std::string_view text) { return ImportedWord::isHan(text); }
  [[nodiscard]] static std::vector<std::string> normalize(std::span<const std::string> syllables) {
    return ImportedWord::normalize(syllables);
  }
  [[nodiscard]] static std::optional<ImportedWord> accept(std::string_view word,
                                                          std::span<const std::string> syllables,
                                                          int64_t count, std::optional<double> time,
                                                          double now) {
    return ImportedWord::accept(word, syllables, count, time, now);
  }

  // ---- Simplified Pinyin rows ------------------------------------------------------------------

  // One row of "SELECT Reading, Surface, Syllables FROM Words" as the database stores it: each
  // column's bytes (UTF-16 little-endian text), none for NULL.
  struct AppleRow {
    std::optional<std::string> reading;
    std::optional<std::string> surface;
    std::optional<std::string> syllables;

    friend bool operator==(const AppleRow&, const AppleRow&) = default;
  };

  // The UTF-8 text of a UTF-16 little-endian column; empty for none, an odd number of bytes or an
  // unpaired surrogate. A byte-order mark is kept as a character, as the encoding is explicit.
  [[nodiscard]] static std::string utf16LittleEndianText(std::optional<std::string_view> bytes);

  // One decoded row: the reading (pinyin letters run together), the surface (the word) and the
  // syllable lengths, one character per syllable whose whole-number value is the syllable's
  // character count ("23" cuts "nihao" into "ni", "hao"). None when a length character has no
  // whole-number value of at least 1, when a cut passes the end of the reading, when the cuts
  // leave part of the reading over, or when accept() refuses the surface with the cuts, count 1
  // and no time: so only words of 2 to onceMaxLength characters come through, dated
  // now − 30 days.
  [[nodiscard]] static std::optional<ImportedWord> appleWord(std::string_view reading,
                                                             std::string_view surface,
                                                             std::string_view syllableLengths,
                                                             double now);
  // The same for a row as stored: each column through utf16LittleEndianText() first.
  [[nodiscard]] static std::optional<ImportedWord> appleWord(const AppleRow& row, double now);

  // ---- WeType store ----------------------------------------------------------------------------

  // The accepted words of the WeType user-word store in the LevelDB folder `levelDB`, in the order
  // of their store keys (bytewise). Fails with what LevelDBReader::read() fails with.
  [[nodiscard]] static std::expected<std::vector<ImportedWord>, LevelDBReader::Error> weTypeWords(
      const std::filesystem::path& levelDB, double now);

  // The same over the store's live pairs. Values are stored shifted by 6 (each byte decodes as
  // byte − 6 modulo 256). A key "!v2u!" + reading holds that reading's last use: bytes 7 to 10 of
  // the decoded value, unsigned 32-bit little-endian seconds since 1970. A key "!u_d_v_p!" +
  // reading + 0x01 + word holds a word; byte 1 of the decoded value is its use count. Readings are
  // syllables separated by "," (empty pieces dropped). Entries with other keys, short values,
  // invalid UTF-8 or no 0x01 are skipped.
  [[nodiscard]] static std::vector<ImportedWord> weTypeWords(const LevelDBReader::Pairs& entries,
                                                             double now);

  // ---- Merging sources -------------------------------------------------------------------------

  // One word per word and reading over all `lists`, in the order each was first met (lists in
  // order, each in order). A word met again keeps the first one's word and syllables, with the
  // larger count and the later time (a NaN time loses to any other).
  [[nodiscard]] static std::vector<ImportedWord> merge(
      std::span<const std::vector<ImportedWord>> lists);
};

}  // namespace torvik
