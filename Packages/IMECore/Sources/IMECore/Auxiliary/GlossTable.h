#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Auxiliary/TableLines.h"

namespace torvik {

// English glosses of Chinese words or phrases, from a table of word, reading and gloss separated
// by TABs ("gloss.tsv", "phrase_gloss.tsv" and a cloud pack's "phrases.tsv"), sorted by the
// unsigned bytes of the word, a word's lines adjacent with its default first. The file is searched
// in place (see SortedLineTable). Immutable; lookups may run on any thread at once.
class GlossTable {
 public:
  // Room reserved for line starts when a table is opened (not a limit).
  static constexpr size_t kLineCapacity = 120'000;

  // The table over the file at `url`; null when the file cannot be read (or is 2^31 bytes or
  // longer). An empty file gives a table where every lookup misses.
  [[nodiscard]] static std::shared_ptr<const GlossTable> open(const std::filesystem::path& url);
  // The table over a private copy of `bytes`; null only for 2^31 bytes or more.
  [[nodiscard]] static std::shared_ptr<const GlossTable> fromBytes(std::string_view bytes);

  explicit GlossTable(SortedLineTable table) : table_(std::move(table)) {}

  // The gloss (third field) of `word` compared byte for byte. Without `pinyin` the word's first
  // line is chosen; with it, the first of the word's lines whose reading (second field) equals it,
  // else nothing for a one-character word and the first line for a longer word. None when the
  // word is absent or the chosen line's gloss is empty. Invalid UTF-8 comes out as U+FFFD.
  [[nodiscard]] std::optional<std::string> gloss(
      std::string_view word, std::optional<std::string_view> pinyin = std::nullopt) const;

  [[nodiscard]] const SortedLineTable& lines() const { return table_; }

 private:
  SortedLineTable table_;
};

}  // namespace torvik
