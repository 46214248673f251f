#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {

// Offsets of the first byte of every line of `bytes`: 0, then i + 1 for every LF at i with
// i + 1 < size, ascending. An empty buffer has the one start 0, and a final LF opens no further
// line. `capacity` is only a reservation hint. None when `bytes` is 2^31 bytes or longer, since
// the offsets are stored as signed 32-bit values.
[[nodiscard]] std::optional<std::vector<int32_t>> tableLineStarts(std::string_view bytes,
                                                                  size_t capacity);

// A TAB-separated text table sorted by the unsigned bytes of its first field, searched in place.
// The bytes are either a read-only file mapping or an owned heap copy; they are never split into
// records. Every access is bounded by the data: unsorted lines, lines without TABs, invalid UTF-8
// or a missing final LF give wrong or empty answers, never a read outside the bytes.
// Immutable after creation; every const member may be called from any thread at once.
class SortedLineTable {
 public:
  // Where a line's key ends besides at a TAB and at the end of the data.
  enum class KeyEnd {
    tabOnly,        // a line without a TAB runs its key on into the following lines
    tabOrLineFeed,  // the key also ends at the line's LF
  };

  // Maps the file at `path`. None when it cannot be read, is 2^31 bytes or longer, or is not a
  // searchable table: not UTF-8, a line without a TAB, or keys out of order (each logged as a
  // ResourceLog refusal). An empty file gives a table of one empty line.
  [[nodiscard]] static std::optional<SortedLineTable> open(const std::filesystem::path& path,
                                                           size_t capacity);
  // A table over a private copy of `bytes` (in-memory tables and tests). None for 2^31 bytes or
  // more.
  [[nodiscard]] static std::optional<SortedLineTable> fromBytes(std::string_view bytes,
                                                                size_t capacity);

  SortedLineTable(SortedLineTable&&) noexcept = default;
  SortedLineTable& operator=(SortedLineTable&&) noexcept = default;
  SortedLineTable(const SortedLineTable&) = delete;
  SortedLineTable& operator=(const SortedLineTable&) = delete;

  // The table's bytes, valid for the life of this object.
  [[nodiscard]] std::string_view data() const;
  [[nodiscard]] const std::vector<int32_t>& lineStarts() const { return lineStarts_; }
  [[nodiscard]] size_t lineCount() const { return lineStarts_.size(); }

  // Compares the key of line `line` (< lineCount()) with `key` as unsigned bytes, the shorter
  // being less: negative, zero or positive.
  [[nodiscard]] int compareLine(size_t line, std::string_view key, KeyEnd keyEnd) const;
  // The first line whose key equals `key` by binary search (lower bound); none when absent.
  [[nodiscard]] std::optional<size_t> firstLine(std::string_view key, KeyEnd keyEnd) const;
  // Field `k` (0-based) of line `line`: the bytes after the line's k-th TAB up to the next TAB,
  // LF or the end of the data; empty when the line has fewer fields. Raw bytes, not validated.
  [[nodiscard]] std::string_view field(size_t line, size_t k) const;
  // The bytes after the first TAB at or after the start of line `line` (searching past LFs) up to
  // the next LF or the end of the data; empty when there is no such TAB.
  [[nodiscard]] std::string_view restAfterFirstTab(size_t line) const;

 private:
  SortedLineTable(std::shared_ptr<const ResourceFile::Mapping> mapping, std::vector<char> owned,
                  std::vector<int32_t> lineStarts)
      : mapping_(std::move(mapping)),
        owned_(std::move(owned)),
        lineStarts_(std::move(lineStarts)) {}

  std::shared_ptr<const ResourceFile::Mapping> mapping_;  // null for owned or empty data
  std::vector<char> owned_;                               // exactly the table's bytes
  std::vector<int32_t> lineStarts_;
};

}  // namespace torvik
