#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

  // The table of the file at `path`, read whole as UTF-8 text; null when the file is missing,
  // unreadable or not UTF-8. A file that is there but gives no table, or not one usable line, logs
  // one ResourceLog line.
  [[nodiscard]] static std::shared_ptr<const BuiltinCloudFloor> open(
      const std::filesystem::path& path);

  // The largest weight among all the word's lines; none when the word has no line.
  [[nodiscard]] std::optional<int64_t> wordWeight(std::string_view word) const {
    const int64_t* weight = byWord_.find(word);
    return weight ? std::optional<int64_t>(*weight) : std::nullopt;
  }
  // The entry of the word under the reading (syllables written together): the largest weight of
  // its lines with the mode of the first of them. Null when there is none.
  [[nodiscard]] const Entry* entry(std::string_view word, std::string_view reading) const {
    return byReading_.find(word, '\t', reading);
  }
  // Number of distinct words, and of distinct word and reading pairs.
  [[nodiscard]] size_t wordCount() const { return byWord_.size(); }
  [[nodiscard]] size_t readingCount() const { return byReading_.size(); }

 private:
  FlatStringMap<int64_t> byWord_;
  FlatStringMap<Entry> byReading_;
};

}  // namespace torvik
