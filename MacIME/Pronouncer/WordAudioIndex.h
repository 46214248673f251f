#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace torvik {

// Which public recording holds the pronunciation of an English word: the word audio index
// ("word_audio.tsv"), UTF-8 lines separated by line feeds, each the word, a tab and the
// recording's file name (everything after the first tab; further tabs belong to the name). Lines
// without a tab and empty lines are ignored; a later line for a word replaces an earlier one.
// Words are kept as they stand.
//
// Threads: main thread, except parse(), which is pure.
class WordAudioIndex {
 public:
  using Map = std::unordered_map<std::string, std::string>;

  // The largest index file read; a bigger one leaves the index empty.
  static constexpr uint64_t kMaxFileBytes = 64u << 20;

  [[nodiscard]] static Map parse(std::string_view text);

  // An index that starts empty and, when `path` is given, is filled on the main queue once the
  // file has been read and parsed on the global queue (a missing, unreadable or oversized file
  // leaves it empty).
  [[nodiscard]] static std::shared_ptr<WordAudioIndex> load(
      std::optional<std::filesystem::path> path);
  // An index holding `map` at once (tests).
  explicit WordAudioIndex(Map map = {}) : map_(std::move(map)) {}

  // The recording's file name for `word`, or none.
  [[nodiscard]] std::optional<std::string> file(std::string_view word) const;
  [[nodiscard]] size_t size() const { return map_.size(); }

 private:
  Map map_;
};

}  // namespace torvik
