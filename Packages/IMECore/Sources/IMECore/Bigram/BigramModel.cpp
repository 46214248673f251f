#include "IMECore/Bigram/BigramModel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>

#include "IMECore/Lexicon/LittleEndian.h"
#include "IMECore/Lexicon/ResourceLog.h"

namespace torvik {
namespace {

constexpr char kMagic[4] = {'T', 'K', 'B', '1'};
constexpr char kIndexMagic[8] = {'T', 'K', 'B', 'I', 'I', '0', '0', '1'};
constexpr char kFooterMagic[8] = {'T', 'K', 'B', 'I', 'F', '0', '0', '1'};
constexpr int64_t kHeaderSize = 8;
constexpr int64_t kEntrySize = 10;  // 8-byte key + 2-byte value
// Index magic, N, bucket bits, kBucketCount + 1 bucket starts, footer magic, footer offset.
constexpr int64_t kIndexSize = 8 + 4 + 4 + 4 * (BigramModel::kBucketCount + 1) + 8 + 8;

constexpr uint32_t kSentenceStart = BigramModel::hash("^");
constexpr uint32_t kSentenceEnd = BigramModel::hash("$");
static_assert(kSentenceStart == 0xDB0C1B01u && kSentenceEnd == 0x210C8933u);
static_assert(kIndexSize == 16428 - kHeaderSize);
// About this many entries share a run of the index built at open: a search then reads one or two
// cache lines of keys. Between 2^8 and 2^20 runs (4 MiB for the largest).
constexpr uint64_t kEntriesPerRun = 8;
constexpr int kMinRunBits = 8;
constexpr int kMaxRunBits = 20;
// The runs split only the history half of the keys, so in a table where most entries share a few
// histories (a common word has thousands of successors) a run holds hundreds of entries, and a
// search there takes a dozen steps through memory. Such a table keeps every kSampleStride-th key
// in an array of its own, small enough to stay cached, which narrows a search to a few lines of
// keys; and its runs are made kCoarserRunBits coarser, so that the two arrays together take less
// memory than the finer runs alone (it is not sampled where they would not). A table counts as such
// when at least half its entries lie in runs longer than kLongRun.
constexpr int64_t kSampleStride = 16;
constexpr int kCoarserRunBits = 3;
constexpr int64_t kLongRun = 4 * kSampleStride;

bool bytesEqual(const uint8_t* p, const char* magic, size_t n) {
  return std::memcmp(p, magic, n) == 0;
}

// a * b + c in 64 bits; none on overflow.
std::optional<int64_t> mulAdd(int64_t a, int64_t b, int64_t c) {
  int64_t product = 0;
  int64_t sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) {
    return std::nullopt;
  }
  return sum;
}

enum class IndexCheck { absent, valid, damaged, countDisagrees };

// Whether the file ends in an intact bucket index: the footer magic, a footer offset that places
// the index exactly before the end of the file, and the index magic there. Such a file was written
// with the index, so the entry count in its header must fit the file's size.
bool endsInIndex(const uint8_t* base, int64_t size) {
  if (size < kHeaderSize + kIndexSize) return false;
  if (!bytesEqual(base + size - 16, kFooterMagic, 8)) return false;
  const uint64_t indexOffset = u64At(base + size - 8);
  if (indexOffset != static_cast<uint64_t>(size - kIndexSize)) return false;
  return bytesEqual(base + indexOffset, kIndexMagic, 8);
}

// The bucket index is used only when its header and footer all agree; a disagreeing one is ignored.
// When they agree, the bucket table itself must start at 0, never run backwards and end at N:
// otherwise the file is damaged in a way that ignoring the index would not explain.
IndexCheck checkIndex(const uint8_t* base, int64_t size, int64_t n, int64_t indexOffset) {
  const auto expectedSize = mulAdd(n, kEntrySize, kHeaderSize + kIndexSize);
  if (!expectedSize || *expectedSize != size) {
    // Read with a damaged count, every value would belong to another key.
    return endsInIndex(base, size) ? IndexCheck::countDisagrees : IndexCheck::absent;
  }
  if (!bytesEqual(base + size - 16, kFooterMagic, 8)) return IndexCheck::absent;
  if (u64At(base + size - 8) != static_cast<uint64_t>(indexOffset)) return IndexCheck::absent;
  if (!bytesEqual(base + indexOffset, kIndexMagic, 8)) return IndexCheck::absent;
  if (u32At(base + indexOffset + 8) != static_cast<uint64_t>(n)) return IndexCheck::absent;
  if (u32At(base + indexOffset + 12) != BigramModel::kBucketBits) return IndexCheck::absent;
  const uint8_t* starts = base + indexOffset + 16;
  if (u32At(starts) != 0) return IndexCheck::damaged;
  if (u32At(starts + 4 * BigramModel::kBucketCount) != static_cast<uint64_t>(n)) {
    return IndexCheck::damaged;
  }
  uint32_t previous = 0;
  for (int64_t b = 1; b <= BigramModel::kBucketCount; ++b) {
    const uint32_t start = u32At(starts + 4 * b);
    if (start < previous) return IndexCheck::damaged;
    previous = start;
  }
  return IndexCheck::valid;
}

// Whether every non-empty bucket of the file's index holds keys of that bucket only at its two
// ends: a search trusts the buckets, so keys out of order across them would be missed. Reads two
// keys a bucket, so a damaged table is refused without a pass over all its keys.
bool bucketsAgreeWithKeys(const uint8_t* base, int64_t directory) {
  const uint8_t* starts = base + directory;
  const auto bucketOf = [base](int64_t i) { return u64At(base + kHeaderSize + 8 * i) >> 52; };
  for (int64_t b = 0; b < BigramModel::kBucketCount; ++b) {
    const int64_t first = u32At(starts + 4 * b);
    const int64_t end = u32At(starts + 4 * (b + 1));
    if (first == end) continue;
    if (bucketOf(first) != static_cast<uint64_t>(b) ||
        bucketOf(end - 1) != static_cast<uint64_t>(b)) {
      return false;
    }
  }
  return true;
}

// Narrows [lo, hi), the entries a search for `target` may end at, to the stretch between two
// sampled keys (samples[s] is the key of entry s · kSampleStride): past the last sample inside the
// range that is below the target, up to the first that is not. The entry a search ends at (the
// first whose key is not below the target, or hi) stays inside.
void narrowBySamples(std::span<const uint64_t> samples, uint64_t target, int64_t& lo, int64_t& hi) {
  if (hi - lo <= kSampleStride) return;
  auto first = static_cast<size_t>((lo + kSampleStride - 1) / kSampleStride);
  auto last = static_cast<size_t>((hi - 1) / kSampleStride) + 1;  // past the last inside
  const auto* found = std::lower_bound(samples.data() + first, samples.data() + last, target);
  const auto s = static_cast<int64_t>(found - samples.data());
  if (found != samples.data() + last) hi = s * kSampleStride;
  if (s > static_cast<int64_t>(first)) lo = (s - 1) * kSampleStride + 1;
}

}  // namespace

const uint32_t BigramModel::sentenceStart = kSentenceStart;
const uint32_t BigramModel::sentenceEnd = kSentenceEnd;

BigramModel::BigramModel(Private, std::filesystem::path path,
                         std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
                         std::optional<int64_t> directory, bool useAcceleratedIndex, bool indexNow)
    : path_(std::move(path)),
      base_(mapping->base),
      size_(static_cast<int64_t>(mapping->count)),
      count_(count),
      directory_(directory),
      useAcceleratedIndex_(useAcceleratedIndex),
      mapping_(std::move(mapping)) {
  // Built here without a log line: open() refuses a table whose keys this finds out of order.
  if (indexNow || count_ == 0) {
    ownedIndex_ = scan({});
    index_.store(ownedIndex_.get(), std::memory_order_release);
  }
}

std::unique_ptr<BigramModel::Index> BigramModel::scan(const std::stop_token& stop) const {
  auto index = std::make_unique<Index>();
  // The search is a binary search, so the pass also finds a table whose keys are out of order.
  uint64_t previous = 0;
  const auto inOrder = [&](int64_t i) {
    const uint64_t key = keyAt(i);
    if (i > 0 && key <= previous) return false;
    previous = key;
    return true;
  };
  const auto noteValue = [&](int64_t i) {
    auto& largest = static_cast<uint32_t>(keyAt(i)) == kBackoffToken ? index->largestBackoff
                                                                     : index->largestValue;
    const int64_t value = valueAt(i);
    if (!largest || value > *largest) largest = value;
  };
  // Checked this often, so that a stop comes within a fraction of a millisecond.
  constexpr int64_t kStopCheckEvery = int64_t{1} << 16;
  if (!useAcceleratedIndex_ || count_ == 0) {
    for (int64_t i = 0; i < count_; ++i) {
      if (i % kStopCheckEvery == 0 && stop.stop_requested()) return nullptr;
      if (!inOrder(i)) return answeringNothing();
      noteValue(i);
    }
    return index;
  }
  const int bits =
      std::clamp(static_cast<int>(std::bit_width(static_cast<uint64_t>(count_) / kEntriesPerRun)),
                 kMinRunBits, kMaxRunBits);
  index->startShift = 64 - bits;
  const size_t runs = size_t{1} << bits;
  index->starts.resize(runs + 1);
  // Built so that the starts never run backwards and stay within [0, count_] whatever order the
  // file's keys are in: a run's start is the first entry whose key reaches the run.
  size_t next = 0;
  for (int64_t i = 0; i < count_; ++i) {
    if (i % kStopCheckEvery == 0 && stop.stop_requested()) return nullptr;
    if (!inOrder(i)) return answeringNothing();
    const uint64_t run = keyAt(i) >> index->startShift;
    while (next <= run) index->starts[next++] = static_cast<uint32_t>(i);
    noteValue(i);
  }
  while (next <= runs) index->starts[next++] = static_cast<uint32_t>(count_);
  if (mostlyLongRuns(*index)) sample(*index);
  return index;
}

bool BigramModel::mostlyLongRuns(const Index& index) const {
  int64_t inLongRuns = 0;
  for (size_t run = 0; run + 1 < index.starts.size(); ++run) {
    const int64_t length = index.starts[run + 1] - index.starts[run];
    if (length > kLongRun) inLongRuns += length;
  }
  // Never more memory than the finer runs alone take.
  const size_t runs = index.starts.size() - 1;
  const size_t samples = static_cast<size_t>((count_ + kSampleStride - 1) / kSampleStride);
  const size_t coarser = ((runs >> kCoarserRunBits) + 1) * sizeof(uint32_t);
  const bool smaller =
      coarser + samples * sizeof(uint64_t) < index.starts.size() * sizeof(uint32_t);
  return 2 * inLongRuns >= count_ && smaller && index.startShift + kCoarserRunBits < 64;
}

void BigramModel::sample(Index& index) const {
  index.samples.resize(static_cast<size_t>((count_ + kSampleStride - 1) / kSampleStride));
  for (size_t s = 0; s < index.samples.size(); ++s) {
    index.samples[s] = keyAt(static_cast<int64_t>(s) * kSampleStride);
  }
  // A coarser run starts where the first of the finer runs it joins started.
  const size_t runs = (index.starts.size() - 1) >> kCoarserRunBits;
  for (size_t run = 0; run <= runs; ++run) index.starts[run] = index.starts[run << kCoarserRunBits];
  index.starts.resize(runs + 1);
  index.starts.shrink_to_fit();
  index.startShift += kCoarserRunBits;
}

std::unique_ptr<BigramModel::Index> BigramModel::answeringNothing() const {
  // Every run is empty and starts past the last entry, so every search ends at once, absent.
  auto index = std::make_unique<Index>();
  index->startShift = 63;
  index->starts.assign(3, static_cast<uint32_t>(count_));
  index->keysOutOfOrder = true;
  return index;
}

bool BigramModel::buildIndex(std::stop_token stop) const {
  if (indexed()) return true;
  const std::lock_guard lock(buildMutex_);
  if (indexed()) return true;
  auto index = scan(stop);
  if (!index) return false;
  if (index->keysOutOfOrder) {
    ResourceLog::refused(path_, "its keys are out of order; it answers nothing from now on");
  }
  ownedIndex_ = std::move(index);
  index_.store(ownedIndex_.get(), std::memory_order_release);
  return true;
}

std::optional<int64_t> BigramModel::largestValue() const {
  const Index* index = index_.load(std::memory_order_acquire);
  return index ? index->largestValue : kLargestStored;
}

std::optional<int64_t> BigramModel::largestBackoff() const {
  const Index* index = index_.load(std::memory_order_acquire);
  return index ? index->largestBackoff : kLargestStored;
}

std::shared_ptr<const BigramModel> BigramModel::open(const std::filesystem::path& path,
                                                     bool useAcceleratedIndex) {
  return open(path, useAcceleratedIndex, true);
}

std::shared_ptr<const BigramModel> BigramModel::openUnindexed(const std::filesystem::path& path) {
  return open(path, true, false);
}

std::shared_ptr<const BigramModel> BigramModel::open(const std::filesystem::path& path,
                                                     bool useAcceleratedIndex, bool indexNow) {
  const auto refuse = [&path](std::string_view reason) -> std::shared_ptr<const BigramModel> {
    ResourceLog::refused(path, reason);
    return nullptr;
  };
  auto mapping = ResourceFile::map(path);
  if (!mapping || mapping->base == nullptr) {
    ResourceLog::unmappable(path);
    return nullptr;
  }
  if (mapping->count > static_cast<uint64_t>(INT64_MAX)) return refuse("too large");
  const auto size = static_cast<int64_t>(mapping->count);
  const uint8_t* base = mapping->base;
  if (size <= kHeaderSize) return refuse("shorter than its header");
  if (!bytesEqual(base, kMagic, 4)) return refuse("not an n-gram table (wrong magic)");
  const int64_t n = u32At(base + 4);
  // Keys and values must lie wholly inside the file; the format leaves shorter files undefined.
  const auto tableEnd = mulAdd(n, kEntrySize, kHeaderSize);
  if (!tableEnd || *tableEnd > size) return refuse("shorter than its entry count needs");
  std::optional<int64_t> directory;
  switch (checkIndex(base, size, n, *tableEnd)) {
    case IndexCheck::absent:
      // Only the bucket index may follow the values. A count too small for the file would read
      // every value from beside another key's.
      if (*tableEnd != size && size != *tableEnd + kIndexSize) {
        return refuse("its entry count does not account for its size");
      }
      break;
    case IndexCheck::valid:
      directory = *tableEnd + 16;
      break;
    case IndexCheck::damaged:
      return refuse("its bucket index is out of range or out of order");
    case IndexCheck::countDisagrees:
      return refuse("its entry count disagrees with its bucket index");
  }
  if (directory && !bucketsAgreeWithKeys(base, *directory)) {
    return refuse("its keys disagree with its bucket index");
  }
  auto model = std::make_shared<const BigramModel>(Private{}, path, std::move(mapping), n,
                                                   directory, useAcceleratedIndex, indexNow);
  if (model->keysOutOfOrder()) return refuse("its keys are out of order");
  return model;
}

bool BigramModel::keysOutOfOrder() const {
  const Index* index = index_.load(std::memory_order_acquire);
  return index && index->keysOutOfOrder;
}

uint64_t BigramModel::keyAt(int64_t i) const { return u64At(base_ + kHeaderSize + 8 * i); }

int64_t BigramModel::valueAt(int64_t i) const {
  const uint8_t* p = base_ + kHeaderSize + 8 * count_ + 2 * i;
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

std::pair<int64_t, int64_t> BigramModel::bucketRange(uint64_t target) const {
  if (!directory_) return {0, count_};
  const uint8_t* starts = base_ + *directory_;
  const uint64_t bucket = target >> (64 - kBucketBits);
  return {u32At(starts + 4 * bucket), u32At(starts + 4 * (bucket + 1))};
}

std::optional<int64_t> BigramModel::find(uint32_t history, uint32_t token) const {
  const uint64_t target = key(history, token);
  int64_t lo = 0;
  int64_t hi = count_;
  const Index* index = index_.load(std::memory_order_acquire);
  if (!index) {
    std::tie(lo, hi) = bucketRange(target);
  } else if (!index->starts.empty()) {
    const uint64_t run = target >> index->startShift;
    lo = index->starts[run];
    hi = index->starts[run + 1];
    if (!index->samples.empty()) narrowBySamples(index->samples, target, lo, hi);
    // A run's keys mostly straddle two cache lines: both are asked for now, so that the search's
    // second line is not a wait of its own after the first. A run holds a few entries, so its
    // values share a cache line or two with the first one's, asked for now as well.
    if (lo < hi) {
      __builtin_prefetch(base_ + kHeaderSize + 8 * lo);
      __builtin_prefetch(base_ + kHeaderSize + 8 * (hi - 1));
    }
    __builtin_prefetch(base_ + kHeaderSize + 8 * count_ + 2 * lo);
  }
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (keyAt(mid) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < count_ && keyAt(lo) == target) return valueAt(lo);
  return std::nullopt;
}

std::optional<int64_t> BigramModel::lookup(uint32_t history, uint32_t token) const {
  return find(history, token);
}

std::optional<int64_t> BigramModel::unigram(uint32_t token) const {
  return find(token, kUnigramToken);
}

int64_t BigramModel::bonus(uint32_t history, uint32_t token) const {
  return find(history, token).value_or(0);
}

int64_t BigramModel::charLogProb(std::optional<uint32_t> previous, uint32_t current) const {
  // A stored pair answers alone, so the unigram is searched for only when it is needed.
  const auto u = [&] { return unigram(current).value_or(kUnknownLogProb); };
  if (!previous) return u();
  if (const auto pair = find(*previous, current)) return *pair;
  return u() + find(*previous, kBackoffToken).value_or(0);
}

std::optional<BigramModel::Entry> BigramModel::entryAt(int64_t i) const {
  if (i < 0 || i >= count_) return std::nullopt;
  return Entry{keyAt(i), valueAt(i)};
}

}  // namespace torvik
