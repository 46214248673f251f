#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::tools {

// What one n-gram table entry stores.
enum class NgramEntryKind {
  pair,     // score of `token` after `history`
  unigram,  // unigram score of `token`
  backoff,  // back-off weight of `history`
  rawKey,   // a key given as a number (a dump of a table whose texts are unknown)
};

// One entry to write: texts are hashed as they stand (UTF-8 bytes). Unused fields are ignored.
struct NgramEntry {
  NgramEntryKind kind = NgramEntryKind::pair;
  std::string history = {};  // pair, backoff
  std::string token = {};    // pair, unigram
  uint64_t rawKey = 0;       // rawKey
  int64_t value = 0;         // must lie in -32768...32767

  // The table key of this entry.
  [[nodiscard]] uint64_t key() const;

  friend bool operator==(const NgramEntry&, const NgramEntry&) = default;
};

struct NgramWriteOptions {
  // Append the bucket index that narrows each search to one 4096th of the keys.
  bool bucketIndex = true;
};

// What writing did with entries that share a key: the first in input order is kept.
struct NgramWriteReport {
  int64_t entries = 0;          // entries in the written table
  int64_t repeatedEntries = 0;  // dropped: same kind and texts as a kept entry
  int64_t hashCollisions = 0;   // dropped: different texts (or a raw key) with a kept entry's key

  friend bool operator==(const NgramWriteReport&, const NgramWriteReport&) = default;
};

struct NgramTable {
  std::string bytes;
  NgramWriteReport report;
};

// Builds the bytes of a table from `entries`: keys computed, duplicates resolved (first kept),
// sorted, with the bucket index when asked. Fails with a message on a value outside the 16-bit
// range (never clamped), on more than 2^32 - 1 entries, and on an empty table without the index
// (a bare 8-byte file is not a readable table).
[[nodiscard]] std::expected<NgramTable, std::string> encodeNgramTable(
    std::span<const NgramEntry> entries, const NgramWriteOptions& options = {});

// encodeNgramTable, then writes the bytes to `path` through a temporary file in the same folder
// renamed into place (mode 0644; the folder must exist). Fails with a message on any encoding or
// file error.
[[nodiscard]] std::expected<NgramWriteReport, std::string> writeNgramTable(
    const std::filesystem::path& path, std::span<const NgramEntry> entries,
    const NgramWriteOptions& options = {});

// Parses the text form (see IMECore/Bigram/NgramTextFormat.md): one entry a line, in line order.
// Fails with a message naming the first bad line.
[[nodiscard]] std::expected<std::vector<NgramEntry>, std::string> parseNgramText(
    std::string_view text);

// Writes every entry of the table at `path` in the text form, in key order. Hash halves are shown
// as texts when `knownTexts` holds exactly one non-empty text with that hash, else the line shows
// the raw key. Fails when the file does not open as a table.
[[nodiscard]] std::expected<std::string, std::string> dumpNgramTable(
    const std::filesystem::path& path, std::span<const std::string> knownTexts = {});

}  // namespace torvik::tools
