#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::unordered_map<std::string, std::vector<Name>, Hash, std::equal_to<>> byCode_;
  int64_t count_ = 0;
};

}  // namespace torvik
