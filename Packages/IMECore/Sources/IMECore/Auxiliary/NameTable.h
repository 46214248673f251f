#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Text/FlatStringMap.h"

namespace torvik {

// Common personal names by reading code (the name's syllables written together), best first, from
// the text of "names.tsv" (name, TAB, syllables separated by spaces, TAB, score; see
// TableFormats.md). Immutable after construction; lookups may run on any thread at once.
class NameTable {
 public:
  struct Name {
    std::string text;
    std::vector<std::string> syllables;
    int64_t score = 0;

    friend bool operator==(const Name&, const Name&) = default;
  };

  // Most names kept per code.
  static constexpr size_t kNamesPerCode = 4;

  // Builds the table from the whole file text; malformed lines and "#" comments are skipped.
  // Never fails.
  explicit NameTable(std::string_view text);
  // Its names point into its own copy of the text, which a copy or move would not carry along.
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The table of the file at `path`, read whole as UTF-8 text; null when the file is missing,
  // unreadable or not UTF-8. A file that is there but gives no table, or not one name, logs one
  // ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const NameTable> open(const std::filesystem::path& path);

  // The names stored under exactly `code`, highest score first (file order among equal scores),
  // at most kNamesPerCode; empty when none.
  [[nodiscard]] std::vector<Name> names(std::string_view code) const;

  // Name lines accepted from the text, counted before the lists were cut.
  [[nodiscard]] int64_t count() const { return count_; }

 private:
  // A name as it stands in the text: its two fields and its score.
  struct Line {
    std::string_view text;
    std::string_view syllables;
    int64_t score = 0;
  };
  // The best names of one code, best first.
  struct Best {
    std::array<Line, kNamesPerCode> lines;
    size_t count = 0;
  };

  // The file's text; every Line points into it. Names are only made when asked for, so a table of
  // tens of thousands of names is built without an allocation per name.
  std::string text_;
  FlatStringMap<uint32_t> byCode_;  // index into best_
  std::vector<Best> best_;
  int64_t count_ = 0;
};

}  // namespace torvik
