#include "IMECore/WeType/WeTypeT9Order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "IMECore/Lexicon/Lexicon.h"
#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceLog.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr char kReadingsMagic[] = "WT9R0002";
constexpr char kPinyinMagic[] = "WT9P0001";
constexpr int64_t kReadingsHeader = 64;
constexpr int64_t kPinyinHeader = 48;
constexpr int64_t kIdentityStart = 16;
constexpr int64_t kIdentitySize = 32;
constexpr int64_t kIndexRecordSize = 16;
constexpr int64_t kMaxSyllableLength = 8;

constexpr std::array<Candidate::Kind, 5> kKinds = {Candidate::Kind::word, Candidate::Kind::sentence,
                                                   Candidate::Kind::english, Candidate::Kind::emoji,
                                                   Candidate::Kind::symbol};

bool isLowerLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }

}  // namespace

WeTypeT9Order::WeTypeT9Order(Private, std::shared_ptr<const ResourceFile::Mapping> order,
                             std::shared_ptr<const ResourceFile::Mapping> readings,
                             std::shared_ptr<const ResourceFile::Mapping> pinyin, int64_t count,
                             int64_t index, int64_t payload, std::vector<std::string> syllables,
                             int64_t profiles)
    : order_(std::move(order)),
      readings_(std::move(readings)),
      pinyin_(std::move(pinyin)),
      count_(count),
      index_(index),
      payload_(payload),
      syllables_(std::move(syllables)),
      profiles_(profiles),
      profileRows_(52 + 4 * profiles),
      profilePool_(52 + 4 * profiles + 2 * count) {}

std::shared_ptr<const WeTypeT9Order> WeTypeT9Order::open(const std::filesystem::path& directory) {
  const auto orderPath = directory / "wetype_t9_order.tsv";
  const auto readingsPath = directory / "wetype_t9_readings.bin";
  const auto pinyinPath = directory / "wetype_t9_pinyin.bin";
  auto order = ResourceFile::map(orderPath);
  auto readings = ResourceFile::map(readingsPath);
  auto pinyin = ResourceFile::map(pinyinPath);
  const auto refuse = [](const std::filesystem::path& path, std::string_view reason) {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  if (!order || !readings || !pinyin) {
    // An install without any of the three is no fault; one without some of them is.
    const bool anyMapped = order || readings || pinyin;
    for (const auto& [path, mapped] : {std::pair{&orderPath, bool(order)},
                                       std::pair{&readingsPath, bool(readings)},
                                       std::pair{&pinyinPath, bool(pinyin)}}) {
      if (mapped) continue;
      if (const auto reason = ResourceLog::unmappableReason(*path)) {
        ResourceLog::refused(*path, *reason);
      } else if (anyMapped) {
        ResourceLog::refused(*path, "missing beside the other nine-key order files");
      }
    }
    return nullptr;
  }

  const uint8_t* r = readings->base;
  const uint8_t* p = pinyin->base;
  const auto readingsSize = static_cast<int64_t>(readings->count);
  const auto pinyinSize = static_cast<int64_t>(pinyin->count);
  if (readingsSize < kReadingsHeader) return refuse(readingsPath, "shorter than its header");
  if (pinyinSize < kPinyinHeader) return refuse(pinyinPath, "shorter than its header");
  if (std::memcmp(r, kReadingsMagic, 8) != 0) return refuse(readingsPath, "wrong magic");
  if (std::memcmp(p, kPinyinMagic, 8) != 0) return refuse(pinyinPath, "wrong magic");

  const int64_t count = u32At(r + 8);
  if (count < 1 || count > kMaxRecords) {
    return refuse(readingsPath, "record count " + std::to_string(count) + " out of range");
  }
  if (count != int64_t{u32At(p + 8)}) {
    return refuse(pinyinPath, "its record count differs from wetype_t9_readings.bin");
  }
  if (int64_t{u32At(r + 12)} != static_cast<int64_t>(order->count)) {
    return refuse(orderPath, "its size differs from the one wetype_t9_readings.bin records");
  }
  // Text never holds a NUL byte; a zeroed file of the right size does (one pass of memchr).
  if (std::memchr(order->base, 0, order->count) != nullptr) {
    return refuse(orderPath, "not text (holds NUL bytes)");
  }

  // Every operand below is at most 2^32 and the multipliers are small, so int64_t cannot overflow.
  const int64_t syllableCount = u16At(r + 48);
  const int64_t profiles = u16At(p + 12);
  const int64_t tableStart = u32At(r + 52);
  const int64_t index = u32At(r + 56);
  const int64_t payload = u32At(r + 60);
  if (syllableCount > kMaxSyllables) return refuse(readingsPath, "too many syllables");
  if (profiles < 1) return refuse(pinyinPath, "no strip profiles");
  if (tableStart < kReadingsHeader || index < tableStart || readingsSize < index ||
      payload < index + kIndexRecordSize * count || payload >= readingsSize) {
    return refuse(readingsPath, "its table offsets do not fit the file");
  }
  if (pinyinSize < 52 + 4 * profiles + 2 * count) {
    return refuse(pinyinPath, "shorter than its profiles and records need");
  }
  if (std::memcmp(r + kIdentityStart, p + kIdentityStart, kIdentitySize) != 0) {
    return refuse(pinyinPath, "not made with wetype_t9_readings.bin (identity differs)");
  }

  std::vector<std::string> syllables;
  syllables.reserve(static_cast<size_t>(syllableCount));
  int64_t pos = tableStart;
  for (int64_t i = 0; i < syllableCount; ++i) {
    const int64_t n = pos < index ? r[pos] : 0;
    if (n < 1 || n > kMaxSyllableLength || pos + 1 + n > index) {
      return refuse(readingsPath, "its syllable table is damaged");
    }
    const auto* letters = r + pos + 1;
    if (!std::all_of(letters, letters + n, isLowerLetter)) {
      return refuse(readingsPath, "its syllable table is damaged");
    }
    syllables.emplace_back(reinterpret_cast<const char*>(letters), static_cast<size_t>(n));
    pos += 1 + n;
  }
  if (pos != index) return refuse(readingsPath, "its syllable table is damaged");

  return std::make_shared<const WeTypeT9Order>(Private{}, std::move(order), std::move(readings),
                                               std::move(pinyin), count, index, payload,
                                               std::move(syllables), profiles);
}

std::optional<uint64_t> WeTypeT9Order::key(std::string_view digits) {
  if (digits.empty() || static_cast<int64_t>(digits.size()) > kMaxDigits) return std::nullopt;
  uint64_t k = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '2' || c > '9') return std::nullopt;
    k |= uint64_t(c - '0') << (60 - 4 * i);
  }
  return k;
}

std::optional<std::string> WeTypeT9Order::digits(int64_t record) const {
  if (record < 0 || record >= count_) return std::nullopt;
  const uint64_t k = u64At(readings_->base + index_ + kIndexRecordSize * record);
  std::string out;
  for (int i = 0; i < kMaxDigits; ++i) {
    const auto nibble = static_cast<unsigned>((k >> (60 - 4 * i)) & 0xF);
    if (nibble == 0) break;
    out.push_back(static_cast<char>('0' + nibble));
  }
  // Rebuilding the key rejects stray nibbles, digits 0/1 (or above 9) and gaps.
  if (key(out) != k) return std::nullopt;
  return out;
}

int64_t WeTypeT9Order::decodeCount() const {
  std::lock_guard lock(cacheLock_);
  return decodeCount_;
}

std::optional<WeTypeT9Order::Entry> WeTypeT9Order::entry(std::string_view digits) const {
  std::lock_guard lock(cacheLock_);
  if (cachedKey_ && *cachedKey_ == digits) return cachedEntry_;
  cachedKey_ = std::string(digits);
  cachedEntry_.reset();
  ++decodeCount_;
  cachedEntry_ = decode(digits);
  return cachedEntry_;
}

std::optional<std::string_view> WeTypeT9Order::string(const ResourceFile::Mapping& mapping,
                                                      int64_t start, int64_t end) {
  if (start < 0 || end < start || end > static_cast<int64_t>(mapping.count)) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(mapping.base + start),
                               static_cast<size_t>(end - start));
  if (!text::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

std::optional<WeTypeT9Order::Entry> WeTypeT9Order::decode(std::string_view digits) const {
  const auto k = key(digits);
  if (!k) return std::nullopt;

  const uint8_t* r = readings_->base;
  int64_t lo = 0;
  int64_t hi = count_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (u64At(r + index_ + kIndexRecordSize * mid) < *k) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const int64_t record = lo;
  if (record == count_) return std::nullopt;
  const uint8_t* row = r + index_ + kIndexRecordSize * record;
  if (u64At(row) != *k) return std::nullopt;

  const int64_t lineStart = u32At(row + 8);
  const auto orderSize = static_cast<int64_t>(order_->count);
  if (lineStart >= orderSize) return std::nullopt;
  const void* lf =
      std::memchr(order_->base + lineStart, '\n', static_cast<size_t>(orderSize - lineStart));
  const int64_t lineEnd = lf ? static_cast<const uint8_t*>(lf) - order_->base : orderSize;
  const auto line = string(*order_, lineStart, lineEnd);
  if (!line) return std::nullopt;

  std::vector<std::string_view> texts = text::split(*line, '\t', /*keepEmpty=*/true);
  if (texts.empty() || texts.front() != digits) return std::nullopt;
  texts.erase(texts.begin());
  if (std::any_of(texts.begin(), texts.end(), [](std::string_view t) { return t.empty(); })) {
    return std::nullopt;
  }
  std::vector<std::string_view> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;

  auto items = this->items(record, digits, texts);
  if (!items) return std::nullopt;
  auto left = this->left(record, digits);
  if (!left) return std::nullopt;
  return Entry{std::move(*items), std::move(*left)};
}

std::optional<std::vector<WeTypeT9Order::Item>> WeTypeT9Order::items(
    int64_t record, std::string_view digits, const std::vector<std::string_view>& texts) const {
  const uint8_t* r = readings_->base;
  const auto size = static_cast<int64_t>(readings_->count);
  const int64_t relative = u32At(r + index_ + kIndexRecordSize * record + 12);
  int64_t pos = payload_ + relative;
  if (pos >= size) return std::nullopt;
  const int64_t described = r[pos++];
  if (described > static_cast<int64_t>(texts.size())) return std::nullopt;

  std::vector<std::optional<Candidate>> candidates(texts.size());
  for (int64_t i = 0; i < described; ++i) {
    if (pos + 2 > size) return std::nullopt;
    const size_t textIndex = r[pos];
    const uint8_t flags = r[pos + 1];
    pos += 2;
    if (textIndex >= texts.size() || candidates[textIndex]) return std::nullopt;
    const int64_t consumed = flags & 0x0F;
    const unsigned kindCode = (flags >> 4) & 0x07;
    if (consumed < 1 || consumed > static_cast<int64_t>(digits.size())) return std::nullopt;
    if (kindCode >= kKinds.size()) return std::nullopt;

    std::vector<std::string> syllables;
    if (flags & 0x80) {
      if (pos >= size) return std::nullopt;
      const int64_t n = r[pos++];
      if (n == 0 || n != static_cast<int64_t>(text::characterCount(texts[textIndex]))) {
        return std::nullopt;
      }
      syllables.reserve(static_cast<size_t>(n));
      for (int64_t j = 0; j < n; ++j) {
        // 7 bits a byte, low group first; the third byte may not ask for a fourth.
        uint32_t number = 0;
        for (int b = 0;; ++b) {
          if (pos >= size || b == 3) return std::nullopt;
          const uint8_t byte = r[pos++];
          number |= uint32_t{byte & 0x7Fu} << (7 * b);
          if (!(byte & 0x80)) break;
        }
        if (number >= syllables_.size()) return std::nullopt;
        syllables.push_back(syllables_[number]);
      }
    }
    candidates[textIndex] = Candidate(std::string(texts[textIndex]), consumed, std::move(syllables),
                                      kKinds[kindCode], 0);
  }

  std::vector<Item> out;
  out.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    out.push_back(Item{std::string(texts[i]), std::move(candidates[i])});
  }
  return out;
}

std::optional<std::vector<std::string>> WeTypeT9Order::left(int64_t record,
                                                            std::string_view digits) const {
  const uint8_t* p = pinyin_->base;
  const int64_t profile = u16At(p + profileRows_ + 2 * record);
  if (profile >= profiles_) return std::nullopt;
  const int64_t start = profilePool_ + int64_t{u32At(p + 48 + 4 * profile)};
  const int64_t end = profilePool_ + int64_t{u32At(p + 48 + 4 * (profile + 1))};
  const auto pool = string(*pinyin_, start, end);
  if (!pool) return std::nullopt;

  const auto& t9 = Lexicon::t9Table();
  std::vector<std::string> readings;
  for (std::string_view reading : text::split(*pool, '\t', /*keepEmpty=*/false)) {
    if (reading.size() > digits.size()) return std::nullopt;
    for (size_t i = 0; i < reading.size(); ++i) {
      const auto c = static_cast<uint8_t>(reading[i]);
      if (!isLowerLetter(c) || t9[c] != static_cast<uint8_t>(digits[i])) return std::nullopt;
    }
    readings.emplace_back(reading);
  }
  return readings;
}

}  // namespace torvik
