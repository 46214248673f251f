#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Text/FlatStringMap.h"

namespace torvik {

// Shipped cloud-style weights for words without a downloaded pack ("builtin_cloud_floor.tsv"):
// per word the largest weight of its lines, and per word and reading an entry that caps or boosts
// the word's score. Text form in CloudPackFormat.md. Immutable after construction; every const
// member may be called from any thread.
class BuiltinCloudFloor {
 public:
  enum class Mode { cap, boost };

  struct Entry {
    int64_t weight = 0;
    Mode mode = Mode::cap;

    friend bool operator==(const Entry&, const Entry&) = default;
  };


  // "cap" or "boost".
  [[nodiscard]] static std::string_view modeText(Mode mode);
  // The mode whose text equals `text` exactly; none otherwise.
  [[nodiscard]] static std::optional<Mode> modeFromText(std::string_view text);

  // Builds the table from the whole file text; invalid lines are skipped. Never fails.
  explicit BuiltinCloudFloor(std::string_view text);
  // Its look-ups read the tables in place, which a copy or move would not carry along.
  BuiltinCloudFloor(const BuiltinCloudFloor&) = delete;
  BuiltinCloudFloor& operator=(const BuiltinCloudFloor&) = delete;

  // The table of the file at `path`; null when the file is missing, unreadable or not UTF-8
  // text. When the index beside it (TableIndex::pathFor) was built from exactly this text, the
  // table is read from the index in place instead of being built. A file that is there but gives
  // no table, or not one usable line, logs one ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const BuiltinCloudFloor> open(
      const std::filesystem::path& path);

  // The index of the table that `text` gives, to be written beside its file. `text` must be
  // UTF-8: a table whose index matches is not checked again when it is opened.
  [[nodiscard]] static std::string index(std::string_view text);

  // The largest weight among all the word's lines; none when the word has no line.
  [[nodiscard]] std::optional<int64_t> wordWeight(std::string_view word) const {
    return byWord_.find(word);
  }
  // The entry of the word under the reading (syllables written together): the largest weight of
  // its lines with the mode of the first of them. None when there is none.
  [[nodiscard]] std::optional<Entry> entry(std::string_view word, std::string_view reading) const {
    return byReading_.find(word, '\t', reading);
  }
  // Whether the table is read from its index in place.
  [[nodiscard]] bool indexed() const { return index_ != nullptr; }
  // Number of distinct words, and of distinct word and reading pairs.
  [[nodiscard]] size_t wordCount() const { return byWord_.size(); }
  [[nodiscard]] size_t readingCount() const { return byReading_.size(); }

 private:
  struct Private {
    explicit Private() = default;
  };

 public:
  // Reads the tables in place from an index image (open() checks it first).
  BuiltinCloudFloor(Private, std::shared_ptr<const ResourceFile::Mapping> index,
                    FlatStringMapView<int64_t> byWord, FlatStringMapView<Entry> byReading);

 private:
  // Built from text; empty when the table is read from an index.
  FlatStringMap<int64_t> words_;
  FlatStringMap<Entry> readings_;
  // The mapped index the views read, or null.
  std::shared_ptr<const ResourceFile::Mapping> index_;
  FlatStringMapView<int64_t> byWord_;
  FlatStringMapView<Entry> byReading_;
};

}  // namespace torvik
