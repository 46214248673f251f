#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {

// Reader of "wetype_order.tsv", the order in which WeType presents its candidates for a typed
// letter string on the 26-key layout. The file is UTF-8 text searched in place: one record per
// LF-ended line (the last may lack its LF), the key, then each candidate text preceded by a TAB,
// best first; lines whose first byte is "#" are comments. Records are sorted by the unsigned bytes
// of their key, a key before its extensions. The layout and text form are described in
// wetype-text-format.md.
//
// The line index is built on the first lookup, one 32-bit offset per record line. Every read is
// bounded by the mapping, so a damaged or unsorted file gives wrong or missing answers, never a
// read outside it.
//
// Immutable to its callers: the lazy index is built under a once-flag, so any thread may call
// any member at any time.
class WeTypeOrder {
  struct Private {
    explicit Private() = default;
  };

 public:
  // Maps the file at `url` (or its registered region). Null when it is missing, unreadable,
  // empty, cannot be mapped, holds a NUL byte (a zeroed file), or is 4 GiB or larger (its line
  // offsets are 32-bit); each but a missing file logs one ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const WeTypeOrder> open(const std::filesystem::path& url);

  // WeType's candidate texts for exactly the typed letters `key` (compared as UTF-8 bytes), best
  // first: the fields after the key, invalid UTF-8 replaced by U+FFFD, empty fields dropped.
  // None when no record has this key; an empty list when its line holds no text. Allocates only
  // the returned list.
  [[nodiscard]] std::optional<std::vector<std::string>> order(std::string_view key) const;

  WeTypeOrder(Private, std::shared_ptr<const ResourceFile::Mapping> map);

 private:
  // Fills lineStarts_: the offset of every line that is not a comment, in file order.
  void buildIndex() const;
  // Orders the key of the line at `start` against `key`: negative when the line sorts first,
  // zero when the keys are equal, positive when the line sorts after. `keyEnd` receives the
  // offset where the line's key ends (TAB, LF or end of file).
  [[nodiscard]] int compareLine(int64_t start, std::string_view key, int64_t& keyEnd) const;

  std::shared_ptr<const ResourceFile::Mapping> map_;
  const uint8_t* base_;
  int64_t size_;
  mutable std::once_flag indexed_;
  mutable std::vector<uint32_t> lineStarts_;
};

}  // namespace torvik
