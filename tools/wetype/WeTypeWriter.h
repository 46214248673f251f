#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/WeType/WeTypeOrder.h"
#include "IMECore/WeType/WeTypeT9Order.h"

// Writers of WeType's candidate-order tables and their text forms (IMECore/WeType/
// wetype-text-format.md): the 26-key table "wetype_order.tsv" and the three nine-key files
// "wetype_t9_order.tsv", "wetype_t9_readings.bin" and "wetype_t9_pinyin.bin". Pure functions over
// their arguments apart from the file writes; any thread may call them.
namespace torvik::tools::WeTypeWriter {

// ---- 26-key order ------------------------------------------------------------------------------

// One typed letter string and WeType's candidate texts for it, best first.
struct OrderRecord {
  std::string key;
  std::vector<std::string> texts;

  friend bool operator==(const OrderRecord&, const OrderRecord&) = default;
};

// The bytes of "wetype_order.tsv": one line per record, sorted by the unsigned bytes of the key (a
// key before its extensions), each line the key and every text after a TAB, ended by an LF.
//
// Fails, naming the first offending record, when a key is empty, starts with "#", is not valid
// UTF-8 or holds a TAB, CR or LF; when a text is empty, is not valid UTF-8 or holds a TAB, CR or
// LF; when two records have the same key; or when the file would reach 4 GiB.
[[nodiscard]] std::expected<std::string, std::string> buildOrder(std::vector<OrderRecord> records);

// Builds as above and writes the file whole and atomically, mode 0644. The folder must exist. A
// file error fails with "<path>: <reason>".
[[nodiscard]] std::expected<void, std::string> writeOrderFile(const std::filesystem::path& path,
                                                              std::vector<OrderRecord> records);

// Parses the text form: the file's own line form in any order; empty lines and lines starting
// with "#" are skipped, a CR before the LF is ignored, and empty fields are dropped. Fails on the
// first line that buildOrder() would refuse, naming it by number.
[[nodiscard]] std::expected<std::vector<OrderRecord>, std::string> parseOrderText(
    std::string_view text);

// The records of the file at `path` as the reader answers them, in file order, after a "#" line
// with the record count; a key the reader's binary search cannot find (an unsorted file) is
// listed in a "# not found:" line instead. Fails when the file cannot be read or opened.
[[nodiscard]] std::expected<std::string, std::string> dumpOrderFile(
    const std::filesystem::path& path);

// ---- Nine-key order ----------------------------------------------------------------------------

// One digit string and everything stored for it. Of each item's candidate only the digits
// consumed, the kind and the syllables are stored (the text is the item's); its score, comment and
// rawConsumed are not.
struct T9Record {
  std::string digits;
  WeTypeT9Order::Entry entry;

  friend bool operator==(const T9Record&, const T9Record&) = default;
};

// The three nine-key files, as bytes.
struct T9Files {
  std::string order;     // "wetype_t9_order.tsv"
  std::string readings;  // "wetype_t9_readings.bin"
  std::string pinyin;    // "wetype_t9_pinyin.bin"
};

// The file names, in the order of T9Files.
inline constexpr const char* kT9OrderName = "wetype_t9_order.tsv";
inline constexpr const char* kT9ReadingsName = "wetype_t9_readings.bin";
inline constexpr const char* kT9PinyinName = "wetype_t9_pinyin.bin";

// The bytes of the three files for `records`, which are stored sorted by digit key: order lines
// in that order, the syllable table holding every syllable used (sorted by bytes), payloads in
// record order, strip profiles shared by records with the same readings (numbered by first use).
// The identity block is a hash of the order file, so files of different builds never pair.
//
// Fails, naming the first offending record, when the digit string has no key or repeats one
// before it; when a text is empty, invalid UTF-8, holds a TAB, CR or LF, or repeats a text of the
// record; when a record has more than 255 items; when a candidate's text differs from its item's,
// its consumed digits are not 1 … the digit count, its kind is not word, sentence, english, emoji
// or symbol, or its syllables are not one per character (1 to 255) of 1 to 8 lower-case letters;
// when a strip reading is empty, not lower-case letters, or not typed by a prefix of the digits.
// Also fails for no records, more than 1,000,000 records, more than 1024 distinct syllables,
// more than 65535 distinct strips, or files that outgrow their 32-bit offsets.
[[nodiscard]] std::expected<T9Files, std::string> buildT9(std::vector<T9Record> records);

// Builds as above and writes the three files into the existing folder `directory`, each whole and
// atomically, mode 0644. A file error fails with "<path>: <reason>".
[[nodiscard]] std::expected<void, std::string> writeT9Files(const std::filesystem::path& directory,
                                                            std::vector<T9Record> records);

// Parses the nine-key text form (blocks separated by empty lines; see the format page). Fails on
// the first malformed line, naming it by number; buildT9() makes the remaining checks.
[[nodiscard]] std::expected<std::vector<T9Record>, std::string> parseT9Text(std::string_view text);

// The text form of every index record in key order, after "#" lines with the counts; a record
// that does not decode is listed as a "# no entry:" line. For files that buildT9() made,
// buildT9(parseT9Text(dump)) gives the same bytes back.
[[nodiscard]] std::string dumpT9Text(const WeTypeT9Order& table);

}  // namespace torvik::tools::WeTypeWriter
