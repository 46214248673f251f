#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Auxiliary/TableLines.h"

namespace torvik {

// The words that often follow a word, from "follow.tsv": one line per word, the word, a TAB and
// the followers separated by single spaces, sorted by the unsigned bytes of the word. The file is
// searched in place (see SortedLineTable); only the first line of a word is ever found.
// Immutable; lookups may run on any thread at once.
class FollowTable {
 public:
  // Room reserved for line starts when a table is opened (not a limit).
  static constexpr size_t kLineCapacity = 40'000;

  // The table over the file at `url`; null when the file cannot be read (or is 2^31 bytes or
  // longer). An empty file gives a table where every lookup misses.
  [[nodiscard]] static std::shared_ptr<const FollowTable> open(const std::filesystem::path& url);
  // The table over a private copy of `bytes`; null only for 2^31 bytes or more.
  [[nodiscard]] static std::shared_ptr<const FollowTable> fromBytes(std::string_view bytes);

  explicit FollowTable(SortedLineTable table) : table_(std::move(table)) {}

  // The followers listed for exactly `word` (byte for byte), in file order, with empty pieces
  // dropped; empty when the word is absent. Invalid UTF-8 comes out as U+FFFD.
  [[nodiscard]] std::vector<std::string> followers(std::string_view word) const;

  [[nodiscard]] const SortedLineTable& lines() const { return table_; }

 private:
  SortedLineTable table_;
};

}  // namespace torvik
