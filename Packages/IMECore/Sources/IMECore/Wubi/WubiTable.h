#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {

// Reader of the Wubi 86 table "wubi86.bin", read in place through a private read-only mapping.
// The forward table holds rows (code, text, weight) sorted by code, for what a typed code gives;
// the reverse table holds rows (text, full code) sorted by text, one per text, for the code of a
// character. The text form and the layout are described in wubi-text-format.md.
//
// open() checks the whole structure: the header's tables lie inside the file, every row starts
// inside it, every forward row has a TAB-ended code and an LF end, every reverse row a TAB and an
// LF, and both tables are sorted (forward rows by code, reverse rows strictly by text, as unsigned
// bytes, a proper prefix first). The accessors therefore never read outside the mapping; row
// numbers outside [0, count()) give empty answers instead of reads.
//
// Codes compare and measure as bytes; the writer stores only lower-case ASCII codes.
//
// Immutable after open; any thread may call any member.
class WubiTable {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The longest Wubi code, in letters.
  static constexpr int64_t maxCode = 4;

  // One forward row.
  struct Entry {
    std::string code;
    std::string text;
    int64_t weight = 0;

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // A half-open range [lower, upper) of forward row numbers.
  struct RowRange {
    int64_t lower = 0;
    int64_t upper = 0;

    [[nodiscard]] int64_t size() const { return upper - lower; }
    [[nodiscard]] bool empty() const { return upper <= lower; }
    friend bool operator==(const RowRange&, const RowRange&) = default;
  };

  // Maps and checks the file at `url`. Null when it is missing, unreadable or empty, cannot be
  // mapped, is 28 bytes or shorter, does not begin with "WBT1", or breaks the structure above.
  [[nodiscard]] static std::shared_ptr<const WubiTable> open(const std::filesystem::path& url);

  // Number of forward rows.
  [[nodiscard]] int64_t count() const { return count_; }
  // Number of reverse rows.
  [[nodiscard]] int64_t revCount() const { return revCount_; }

  // The rows whose code equals `code`, in file order. Empty for an empty code unless a row has an
  // empty code.
  [[nodiscard]] std::vector<Entry> exact(std::string_view code) const;

  // At most `limit` rows whose code is longer than `code` and begins with it, heaviest first,
  // equal weights in file order. Only the first `scanLimit` rows of the code's prefix range are
  // examined, so a heavier row further on may be missed. Empty when `limit` or `scanLimit` is
  // below 1.
  [[nodiscard]] std::vector<Entry> completions(std::string_view code, int64_t limit,
                                               int64_t scanLimit) const;

  // The full code stored for exactly `text` in the reverse table, or none.
  [[nodiscard]] std::optional<std::string> fullCode(std::string_view text) const;

  // The Wubi code of `text` by the Wubi 86 word rule over its characters' full codes: one
  // character gives its full code; two give the first two letters of each; three give the first
  // letter of the first and second and the first two of the third; four or more give the first
  // letter of the first, second, third and last. A shorter full code gives what it has. None for
  // an empty text or when a character has no full code.
  [[nodiscard]] std::optional<std::string> code(std::string_view text) const;

  // The rows whose code begins with `code` (all rows for an empty code).
  [[nodiscard]] RowRange range(std::string_view code) const;

  // Forward row `row` decoded (fields cut at TAB or LF, invalid UTF-8 replaced by U+FFFD; weight 0
  // when missing or not a decimal integer). None outside [0, count()).
  [[nodiscard]] std::optional<Entry> entry(int64_t row) const;

  WubiTable(Private, std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
            int64_t offIndex, int64_t offText, int64_t revCount, int64_t offRevIndex,
            int64_t offRevText);

 private:
  // Start of forward row `row`, in bytes from the start of the file.
  [[nodiscard]] int64_t rowStart(int64_t row) const;
  [[nodiscard]] int64_t revRowStart(int64_t row) const;
  // The code of forward row `row`: the bytes before its TAB.
  [[nodiscard]] std::string_view codeView(int64_t row) const;
  // The weight field of forward row `row` parsed; 0 when absent or not a decimal integer.
  [[nodiscard]] int64_t weightOf(int64_t row) const;
  // Orders row `row` against `key`: 0 when the code begins with the key, negative when the code
  // sorts below it, positive above.
  [[nodiscard]] int compare(int64_t row, std::string_view key) const;

  int64_t count_;
  std::shared_ptr<const ResourceFile::Mapping> mapping_;
  const uint8_t* base_;
  int64_t size_;
  int64_t offIndex_;
  int64_t offText_;
  int64_t revCount_;
  int64_t offRevIndex_;
  int64_t offRevText_;
};

}  // namespace torvik
