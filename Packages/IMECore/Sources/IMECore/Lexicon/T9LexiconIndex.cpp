#include "IMECore/Lexicon/T9LexiconIndex.h"

#include <cstring>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

constexpr char kTrailerMagic[] = "TKT9F001";
constexpr char kHeaderMagic[] = "TKT9I001";
constexpr int64_t kHeaderSize = 32;
constexpr int64_t kTrailerSize = 16;
constexpr int64_t kDescriptorSize = 12;

std::optional<std::map<std::string, int64_t, std::less<>>> parseSyllableWeights(
    std::string_view bytes) {
  std::map<std::string, int64_t, std::less<>> weights;
  const std::string text = text::decodeLossy(bytes);
  for (std::string_view line : text::splitLinesAtLF(text, /*keepEmpty=*/false)) {
    const auto pieces = text::split(line, '\t', /*keepEmpty=*/false);
    if (pieces.size() != 2) return std::nullopt;
    const auto weight = text::parseInt(pieces[1]);
    if (!weight) return std::nullopt;
    weights.insert_or_assign(std::string(pieces[0]), *weight);
  }
  return weights;
}

}  // namespace

std::unique_ptr<T9LexiconIndex> T9LexiconIndex::open(const uint8_t* base, int64_t size,
                                                     int64_t lexiconCount, int64_t recordsEnd) {
  if (base == nullptr || size < 48 || lexiconCount < 0) return nullptr;
  if (std::memcmp(base + size - kTrailerSize, kTrailerMagic, 8) != 0) return nullptr;

  // Compared as unsigned 64-bit numbers, so a huge stored offset is simply "too far".
  const uint64_t off = u64At(base + size - 8);
  if (recordsEnd != 0 && off < static_cast<uint64_t>(recordsEnd)) return nullptr;
  if (off > static_cast<uint64_t>(size - 48)) return nullptr;
  const auto o = static_cast<int64_t>(off);
  const uint8_t* header = base + o;
  if (std::memcmp(header, kHeaderMagic, 8) != 0) return nullptr;

  if (u32At(header + 8) != static_cast<uint64_t>(lexiconCount)) return nullptr;
  const int64_t prefixCount = u32At(header + 12);
  if (u32At(header + 16) != kMaxPrefixDigits || u32At(header + 20) != kMaxRecordsPerPrefix) {
    return nullptr;
  }
  const int64_t textLen = u32At(header + 24);
  const int64_t recordCount = u32At(header + 28);
  if (prefixCount > size / kDescriptorSize || recordCount > size / 4 ||
      textLen > size - o - kHeaderSize) {
    return nullptr;
  }
  // Every term is bounded by size above, so the sum cannot overflow.
  const int64_t descriptors = o + kHeaderSize + textLen;
  const int64_t records = descriptors + kDescriptorSize * prefixCount;
  if (records + 4 * recordCount != size - kTrailerSize) return nullptr;
  // A lookup binary-searches the descriptors, so they must ascend; and each must name a run of
  // the record numbers that are there.
  uint64_t previousKey = 0;
  for (int64_t i = 0; i < prefixCount; ++i) {
    const uint8_t* d = base + descriptors + kDescriptorSize * i;
    const uint64_t key = u32At(d);
    const int64_t first = u32At(d + 4);
    const int64_t n = u32At(d + 8);
    if ((i > 0 && key <= previousKey) || n > kMaxRecordsPerPrefix || first + n > recordCount) {
      return nullptr;
    }
    previousKey = key;
  }

  auto weights = parseSyllableWeights(std::string_view(
      reinterpret_cast<const char*>(header + kHeaderSize), static_cast<size_t>(textLen)));
  if (!weights) return nullptr;
  return std::make_unique<T9LexiconIndex>(Private{}, base, descriptors, records, prefixCount,
                                          recordCount, lexiconCount, std::move(*weights));
}

bool T9LexiconIndex::hasTrailer(const uint8_t* base, int64_t size) {
  return base != nullptr && size >= kTrailerSize &&
         std::memcmp(base + size - kTrailerSize, kTrailerMagic, 8) == 0;
}

std::optional<uint32_t> T9LexiconIndex::packedKey(std::string_view key) {
  if (key.empty() || static_cast<int64_t>(key.size()) > kMaxPrefixDigits) return std::nullopt;
  uint32_t packed = 1;
  for (char c : key) {
    if (c < '2' || c > '9') return std::nullopt;
    packed = packed << 4 | static_cast<uint32_t>(c - '0');
  }
  return packed;
}

std::optional<std::vector<int64_t>> T9LexiconIndex::prefixRecords(std::string_view key,
                                                                  int64_t limit) const {
  if (limit < 1 || limit > kMaxRecordsPerPrefix) return std::nullopt;
  const auto packed = packedKey(key);
  if (!packed) return std::nullopt;
  if (prefixCount_ == 0) return std::vector<int64_t>{};

  const uint8_t* descriptors = base_ + descriptors_;
  int64_t lo = 0;
  int64_t hi = prefixCount_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (u32At(descriptors + kDescriptorSize * mid) < *packed) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == prefixCount_) return std::vector<int64_t>{};
  const uint8_t* d = descriptors + kDescriptorSize * lo;
  if (u32At(d) != *packed) return std::vector<int64_t>{};

  const int64_t first = u32At(d + 4);
  const int64_t n = u32At(d + 8);
  if (n > kMaxRecordsPerPrefix || first + n > recordCount_) return std::nullopt;
  const int64_t take = std::min(limit, n);
  std::vector<int64_t> out;
  out.reserve(static_cast<size_t>(take));
  for (int64_t i = 0; i < take; ++i) {
    const int64_t record = u32At(base_ + records_ + 4 * (first + i));
    if (record >= lexiconCount_) return std::nullopt;
    out.push_back(record);
  }
  return out;
}

}  // namespace torvik
