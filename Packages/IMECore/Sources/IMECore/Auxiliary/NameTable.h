#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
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

  // The table of the file at `path`; null when the file is missing, unreadable or not UTF-8
  // text. When the index beside it (TableIndex::pathFor) was built from exactly this text, the
  // lists are read from the index in place instead of being built. A file that is there but gives
  // no table, or not one name, logs one ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const NameTable> open(const std::filesystem::path& path);

  // The index of the table that `text` gives, to be written beside its file. `text` must be
  // UTF-8: a table whose index matches is not checked again when it is opened.
  [[nodiscard]] static std::string index(std::string_view text);

  // The names stored under exactly `code`, highest score first (file order among equal scores),
  // at most kNamesPerCode; empty when none.
  [[nodiscard]] std::vector<Name> names(std::string_view code) const;

  // Whether the lists are read from the table's index in place.
  [[nodiscard]] bool indexed() const { return index_ != nullptr; }

  // Name lines accepted from the text, counted before the lists were cut.
  [[nodiscard]] int64_t count() const { return count_; }

 private:
  // A name as it stands in the text: where its two fields lie, and its score. Plain numbers, so
  // the lists can be read from an index as they are.
  struct Line {
    uint32_t textAt = 0;
    uint32_t textSize = 0;
    uint32_t syllablesAt = 0;
    uint32_t syllablesSize = 0;
    int64_t score = 0;
  };
  // The best names of one code, best first.
  struct Best {
    std::array<Line, kNamesPerCode> lines;
    uint64_t count = 0;
  };
  static_assert(std::has_unique_object_representations_v<Best>, "no padding in an index");

  struct Private {
    explicit Private() = default;
  };

 public:
  // Reads the lists in place from an index image over `text` (open() checks it first).
  NameTable(Private, std::shared_ptr<const ResourceFile::Mapping> text,
            std::shared_ptr<const ResourceFile::Mapping> index, FlatStringMapView<uint32_t> byCode,
            std::string_view best, int64_t count);

 private:
  // The file's text (copied, or mapped with the index); every Line points into it. Names are only
  // made when asked for, so a table of tens of thousands of names is built without an allocation
  // per name.
  std::string ownText_;
  std::shared_ptr<const ResourceFile::Mapping> mappedText_;
  std::string_view text_;
  // Built from text; empty when the lists are read from an index.
  FlatStringMap<uint32_t> codes_;
  std::vector<Best> ownBest_;
  std::shared_ptr<const ResourceFile::Mapping> index_;
  FlatStringMapView<uint32_t> byCode_;  // index into best_
  std::string_view best_;               // the Best records' bytes
  int64_t count_ = 0;
};

}  // namespace torvik
