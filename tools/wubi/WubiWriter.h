#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Wubi/WubiTable.h"

// Writer of the Wubi 86 table "wubi86.bin" and its text form (IMECore/Wubi/
// wubi-text-format.md). Pure functions over their arguments; any thread may call them.
namespace torvik::tools::WubiWriter {

// One row of the derived reverse table: a single character and its full code.
struct ReverseRow {
  std::string text;
  std::string code;

  friend bool operator==(const ReverseRow&, const ReverseRow&) = default;
};

// The rows of the forward table in stored order: by code (bytewise, a shorter code before its
// extensions), equal codes heaviest first, then in input order. Entries are not checked here.
[[nodiscard]] std::vector<WubiTable::Entry> forwardRows(std::vector<WubiTable::Entry> entries);

// The reverse table derived from forward rows in stored order: every text that is a single
// character (one extended grapheme cluster) with its longest code; among codes of equal length the
// heaviest, then the first in stored order. Sorted by text bytes, one row per text.
[[nodiscard]] std::vector<ReverseRow> reverseRows(const std::vector<WubiTable::Entry>& rows);

// The bytes of a table file holding `entries` and the reverse table derived from them.
//
// Fails, naming the first offending entry, when a code is empty, longer than WubiTable::maxCode
// letters or holds anything but the lower-case letters "a"-"z"; when a text is empty, is not valid
// UTF-8 or holds a TAB, CR or LF; or when the file would outgrow its 32-bit offsets. Nothing is
// dropped or clamped.
[[nodiscard]] std::expected<std::string, std::string> build(std::vector<WubiTable::Entry> entries);

// Builds as above and writes the file whole and atomically (a temporary file beside it, then a
// rename), mode 0644. The folder must exist. A file error fails with "<path>: <reason>".
[[nodiscard]] std::expected<void, std::string> writeFile(const std::filesystem::path& path,
                                                         std::vector<WubiTable::Entry> entries);

// Parses the text form: one entry per line, code TAB text TAB weight; lines starting with "#" and
// empty lines are skipped; a CR before the LF is ignored. Fails on the first malformed line, naming
// it by number; each entry gets the same checks as in build().
[[nodiscard]] std::expected<std::vector<WubiTable::Entry>, std::string> parseText(
    std::string_view text);

// The text form of every forward row in stored order, after "#" lines giving the row counts. For
// a file that build() made, build(parseText(dump)) gives the same bytes back.
[[nodiscard]] std::string dumpText(const WubiTable& table);

}  // namespace torvik::tools::WubiWriter
