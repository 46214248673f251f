#include "IMECore/WordAudio/WordAudioPack.h"

#include <string>
#include <string_view>
#include <utility>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr std::string_view kMagic = "ZFAU";
constexpr uint32_t kVersion = 1;
constexpr int64_t kHeaderSize = 16;
constexpr int64_t kEntrySize = 12;

}  // namespace

std::shared_ptr<const WordAudioPack> WordAudioPack::open(const std::filesystem::path& path) {
  const auto refuse = [&path](std::string_view reason) -> std::shared_ptr<const WordAudioPack> {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  auto bytes = ResourceFile::data(path);
  if (!bytes) {
    ResourceLog::unmappable(path);
    return nullptr;
  }
  const std::string_view data = *bytes;
  if (data.size() < kHeaderSize + kEntrySize || data.substr(0, 4) != kMagic ||
      u32At(data, 4) != kVersion) {
    return refuse("not a word audio pack of this version");
  }
  const uint64_t words = u32At(data, 8);
  const uint64_t keyBytes = u32At(data, 12);
  if (words == 0) return refuse("no words (count 0)");
  // Both factors are below 2^32, so none of these sums can wrap.
  const uint64_t keysBase = kHeaderSize + kEntrySize * (words + 1);
  const uint64_t dataBase = keysBase + keyBytes;
  if (data.size() < dataBase) return refuse("shorter than its index needs");

  // The index is inside the file now, so the key offsets can be checked once here instead of on
  // every lookup.
  uint64_t previousKeyOffset = 0;
  for (uint64_t i = 0; i <= words; ++i) {
    const uint64_t keyOffset = u32At(data, kHeaderSize + kEntrySize * i);
    if (keyOffset < previousKeyOffset || keyOffset > keyBytes) return refuse("a key offset is damaged");
    previousKeyOffset = keyOffset;
  }
  // The closing entry ends the last key where the key area ends: a damaged K or N that still
  // fits the file would move every clip, or every key, by a few bytes.
  if (previousKeyOffset != keyBytes) return refuse("its keys do not fill its key area");
  std::shared_ptr<const WordAudioPack> pack(
      new WordAudioPack(std::move(*bytes), static_cast<int64_t>(words),
                        static_cast<int64_t>(keysBase), static_cast<int64_t>(dataBase)));
  // A lookup's binary search is only right over sorted keys.
  for (int64_t i = 1; i < pack->wordCount_; ++i) {
    if (pack->keyAt(i - 1) > pack->keyAt(i)) return refuse("words out of order");
  }
  // A cut file keeps the words whose clips are whole; the rest only lose their audio, but the
  // damage is logged once.
  int64_t cut = 0;
  for (int64_t i = 0; i < pack->wordCount_; ++i) {
    const uint64_t offset = pack->field(i, 1);
    const uint64_t length = pack->field(i, 2);
    if (dataBase + offset + length > data.size()) ++cut;
  }
  if (cut > 0) {
    ResourceLog::refused(path, std::to_string(cut) + " of " + std::to_string(words) +
                                   " clips run past the end of the file");
  }
  return pack;
}

std::optional<std::string> WordAudioPack::normalizedKey(std::string_view word) {
  if (!text::isValidUtf8(word)) return std::nullopt;
  std::string key = text::lowercased(text::trimWhitespaceAndNewlines(word));
  if (key.empty() || key.size() > kMaxKeyBytes) return std::nullopt;
  return key;
}

uint32_t WordAudioPack::field(int64_t entry, int64_t field) const {
  return u32At(data_, static_cast<uint64_t>(kHeaderSize + kEntrySize * entry + 4 * field));
}

std::string_view WordAudioPack::keyAt(int64_t index) const {
  if (index < 0 || index >= wordCount_) return {};
  // open() has checked that these offsets ascend and stay inside the key area.
  const uint32_t start = field(index, 0);
  const uint32_t end = field(index + 1, 0);
  return std::string_view(data_).substr(static_cast<size_t>(keysBase_) + start, end - start);
}

std::optional<std::string> WordAudioPack::clipAt(int64_t index) const {
  if (index < 0 || index >= wordCount_) return std::nullopt;
  const uint64_t offset = field(index, 1);
  const uint64_t length = field(index, 2);
  if (length == 0) return std::nullopt;
  const uint64_t start = static_cast<uint64_t>(dataBase_) + offset;
  if (start > data_.size() || length > data_.size() - start) return std::nullopt;
  return data_.substr(start, length);
}

std::optional<std::string> WordAudioPack::audio(std::string_view word) const {
  const auto key = normalizedKey(word);
  if (!key) return std::nullopt;
  int64_t lo = 0;
  int64_t hi = wordCount_ - 1;
  while (lo <= hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const int order = keyAt(mid).compare(*key);
    if (order == 0) return clipAt(mid);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return std::nullopt;
}

}  // namespace torvik
