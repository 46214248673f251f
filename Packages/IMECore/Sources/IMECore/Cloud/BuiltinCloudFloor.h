#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using StringMap = std::unordered_map<std::string, T, Hash, std::equal_to<>>;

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

  // Word to the largest weight among all its lines.
  [[nodiscard]] const StringMap<int64_t>& byWord() const { return byWord_; }
  // readingKey(word, reading) to the entry of that word and reading: the largest weight of its
  // lines with the mode of the first of them.
  [[nodiscard]] const StringMap<Entry>& byReading() const { return byReading_; }

  // The key of byReading(): the word, a TAB and the reading (syllables written together).
  [[nodiscard]] static std::string readingKey(std::string_view word, std::string_view reading);

 private:
  StringMap<int64_t> byWord_;
  StringMap<Entry> byReading_;
};

}  // namespace torvik
