#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The word audio pack ("word_audio.pack"): recorded pronunciations of single words, one opaque
// clip per word (CAF data to the player; this reader never looks inside). Layout, little-endian:
//
//   0   "ZFAU"   4   u32 version (1)   8   u32 N words (>= 1)   12  u32 K key-area bytes
//   16  N + 1 index entries of 12 bytes: u32 key offset (from the key area), u32 clip offset (from
//       the clip area), u32 clip length (0: no audio); entry N closes the last key
//   28 + 12N   key area: the normalised words, concatenated, sorted bytewise ascending
//   28 + 12N + K   clip area
//
// See WordAudio/word-audio-text-format.md for the writer's text form.
//
// Immutable after open(); lookups may come from any thread.
class WordAudioPack {
 public:
  // Longest key, in UTF-8 bytes.
  static constexpr size_t kMaxKeyBytes = 64;

  // Opens the pack at `path`, reading the whole file into memory. Null when the file cannot be
  // read, is shorter than 28 bytes, lacks the magic "ZFAU", has a version other than 1 or no
  // words, is shorter than its header, index and key area, or breaks the key area's invariant:
  // key offsets that decrease or pass the key area, or keys out of ascending order.
  // Checking the keys here is what keeps every lookup inside the file and its binary search
  // correct.
  [[nodiscard]] static std::shared_ptr<const WordAudioPack> open(const std::filesystem::path& path);

  // The key a word is stored under: white space and line breaks trimmed at both ends, then
  // lower-cased (full Unicode, root locale). None for text that is not UTF-8, or when the key is
  // empty or longer than kMaxKeyBytes bytes.
  [[nodiscard]] static std::optional<std::string> normalizedKey(std::string_view word);

  // A copy of the clip stored for `word` (normalised as above), or none when the key is not
  // valid, the word is absent, its clip length is 0, or its clip would end beyond the file.
  [[nodiscard]] std::optional<std::string> audio(std::string_view word) const;

  [[nodiscard]] int64_t wordCount() const { return wordCount_; }
  // File offsets of the key area and the clip area.
  [[nodiscard]] int64_t keysBase() const { return keysBase_; }
  [[nodiscard]] int64_t dataBase() const { return dataBase_; }

  // The key of entry `index` (0 <= index < wordCount(); others give an empty view) and its clip
  // (none as for audio()), in key order: for dumping a pack. Views live as long as the pack.
  [[nodiscard]] std::string_view keyAt(int64_t index) const;
  [[nodiscard]] std::optional<std::string> clipAt(int64_t index) const;

 private:
  WordAudioPack(std::string data, int64_t wordCount, int64_t keysBase, int64_t dataBase)
      : data_(std::move(data)), wordCount_(wordCount), keysBase_(keysBase), dataBase_(dataBase) {}

  [[nodiscard]] uint32_t field(int64_t entry, int64_t field) const;

  std::string data_;
  int64_t wordCount_;
  int64_t keysBase_;
  int64_t dataBase_;
};

}  // namespace torvik
