#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Lexicon/LargePageAllocator.h"
#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {

// A read-only, memory-mapped n-gram table ("TKB1" file) that maps a 64-bit key made of two 32-bit
// FNV-1a text hashes to a signed 16-bit score (about 1000 units per natural-log unit, higher is
// likelier). The word-pair, word-triple and character 2/3/4-gram files all use this one format.
//
// Key layout: (history hash << 32) | token half, where the token half is the hash of the predicted
// token (pair entry), kUnigramToken (the unigram score of the token whose hash is the high half) or
// kBackoffToken (the back-off weight of the history).
//
// The file is untrusted: every size is checked at open, and no query reads outside the mapping
// whatever the file holds. Any number of threads may query it at once, also while its search index
// is being built.
// Queries allocate nothing.
class BigramModel {
 public:
  // 32-bit FNV-1a over the bytes of `text` (UTF-8 by convention; the bytes are hashed as they are).
  [[nodiscard]] static constexpr uint32_t hash(std::string_view text) {
    uint32_t h = 0x811C9DC5u;
    for (const char c : text) {
      h ^= static_cast<uint8_t>(c);
      h *= 16777619u;  // unsigned, so the product wraps modulo 2^32
    }
    return h;
  }

  // Token halves of the two special entries of a history.
  static constexpr uint32_t kUnigramToken = 0xFFFFFFFFu;
  static constexpr uint32_t kBackoffToken = 0xFFFFFFFEu;
  // Score that `charLogProb` gives a token with no unigram.
  static constexpr int64_t kUnknownLogProb = -16000;
  // The file's bucket index selects a bucket by the top kBucketBits bits of the history hash.
  static constexpr int kBucketBits = 12;
  static constexpr int64_t kBucketCount = int64_t{1} << kBucketBits;

  // Hashes of the sentence-start "^" and sentence-end "$" marker tokens.
  static const uint32_t sentenceStart;
  static const uint32_t sentenceEnd;

  // The table key of `token` after `history` (either may be one of the special token halves).
  [[nodiscard]] static constexpr uint64_t key(uint32_t history, uint32_t token) {
    return (uint64_t{history} << 32) | token;
  }

  // One stored entry.
  struct Entry {
    uint64_t key = 0;
    int64_t value = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Maps and validates the table at `path` (a registered pack region is read in its place).
  // Returns null when the file cannot be mapped, has 8 bytes or fewer, lacks the magic, is too
  // short for its entry count or longer than its entries and a bucket index take, carries a bucket
  // index whose header and footer are intact but whose bucket table is out of range, runs
  // backwards or disagrees with the keys at its buckets' ends, ends in an intact index placed for
  // another entry count than its header's (a damaged count, which would pair every key with a
  // wrong value), or has keys out of order. Each refusal of an existing file is logged with its
  // reason. A bucket index with a
  // damaged header or footer is ignored (same answers). Searches use an index
  // of their own, finer than the file's, built from the keys here (one pass over them, and up to
  // 4 MiB, or half a byte an entry more where a few histories hold most entries). With
  // `useAcceleratedIndex` false no index is built and every search runs over the whole key range.
  [[nodiscard]] static std::shared_ptr<const BigramModel> open(const std::filesystem::path& path,
                                                               bool useAcceleratedIndex = true);
  // As open(), but the pass over the keys is left to `buildIndex`, so that opening reads only the
  // header, the file's bucket index and the keys at its buckets' ends: mapping every page of a
  // large table is most of its cost. Keys out of order inside a bucket are found by that pass,
  // which then logs the refusal and leaves the table answering nothing.
  // Until the index is built, searches narrow by the file's bucket index (or run over the whole
  // range without one), which gives the same answers when that index agrees with the keys (as the
  // writer makes it), and the largest values are the format's ceiling.
  [[nodiscard]] static std::shared_ptr<const BigramModel> openUnindexed(
      const std::filesystem::path& path);
  // Builds the search index and the largest values of a table from openUnindexed; from any
  // thread, while others search. Returns at once when they are built; false when `stop` was
  // requested before the pass ended (nothing is kept, and a later call starts again).
  bool buildIndex(std::stop_token stop = {}) const;
  [[nodiscard]] bool indexed() const { return index_.load(std::memory_order_acquire) != nullptr; }
  // Whether the pass over the keys found them out of order; the table then answers nothing (every
  // search absent, no largest values) and said so in one ResourceLog line.
  [[nodiscard]] bool keysOutOfOrder() const;

  // The value stored under key(history, token), sign-extended; none when absent.
  [[nodiscard]] std::optional<int64_t> lookup(uint32_t history, uint32_t token) const;
  // The unigram score of the token with hash `token`; none when absent.
  [[nodiscard]] std::optional<int64_t> unigram(uint32_t token) const;
  // The stored pair value, 0 when absent; no back-off.
  [[nodiscard]] int64_t bonus(uint32_t history, uint32_t token) const;
  // Conditional score of `current` after `previous` with back-off: the pair value when stored;
  // else the unigram (kUnknownLogProb when absent) plus the history's back-off weight when stored.
  // Without `previous`, the unigram alone (kUnknownLogProb when absent).
  [[nodiscard]] int64_t charLogProb(std::optional<uint32_t> previous, uint32_t current) const;

  // Starts loading what a search for key(history, token) reads first, so that the searches of a
  // few tables can wait for memory together instead of one after another. Changes no answer.
  void prefetch(uint32_t history, uint32_t token) const {
    const Index* index = index_.load(std::memory_order_acquire);
    if (index && !index->starts.empty()) {
      __builtin_prefetch(&index->starts[key(history, token) >> index->startShift]);
    }
  }

  // Entry i in key order, for dumps; none when i is outside [0, count()).
  [[nodiscard]] std::optional<Entry> entryAt(int64_t i) const;

  // Number of entries N.
  [[nodiscard]] int64_t count() const { return count_; }
  // File (or region) size in bytes.
  [[nodiscard]] int64_t size() const { return size_; }
  // Byte offset of the bucket-start table when a valid bucket index is present.
  [[nodiscard]] std::optional<int64_t> directory() const { return directory_; }
  [[nodiscard]] bool useAcceleratedIndex() const { return useAcceleratedIndex_; }
  // The largest score (pair or unigram) and the largest back-off weight the table holds; none
  // when it holds no such entry. Together they bound every score the table can give, so a search
  // can tell that a path cannot win before it looks anything up. Before `buildIndex` has run on a
  // table from openUnindexed, both are kLargestStored: a looser bound, never a wrong one.
  [[nodiscard]] std::optional<int64_t> largestValue() const;
  [[nodiscard]] std::optional<int64_t> largestBackoff() const;
  static constexpr int64_t kLargestStored = INT16_MAX;

  BigramModel(const BigramModel&) = delete;
  BigramModel& operator=(const BigramModel&) = delete;

 private:
  struct Private {
    explicit Private() = default;
  };

 public:
  // Only `open` can make a model (the tag is private).
  BigramModel(Private, std::filesystem::path path,
              std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
              std::optional<int64_t> directory, bool useAcceleratedIndex, bool indexNow);

 private:
  // What a pass over the keys learns.
  struct Index {
    // The first entry of each run of keys sharing their top 64 - startShift bits, plus count_ at
    // the end, so that a search reads a few neighbouring keys instead of a dozen scattered over a
    // bucket of the file's coarser index. Empty when searches run over the whole range.
    std::vector<uint32_t, LargePageAllocator<uint32_t>> starts;
    int startShift = 64;
    // Where most entries lie in long runs: the key of every 16th entry, so that a search narrows
    // a long run in a small cached array before it reads the keys. Empty otherwise.
    std::vector<uint64_t, LargePageAllocator<uint64_t>> samples;
    std::optional<int64_t> largestValue;
    std::optional<int64_t> largestBackoff;
    // The pass found two keys out of order: the index answers nothing.
    bool keysOutOfOrder = false;
  };

  [[nodiscard]] static std::shared_ptr<const BigramModel> open(const std::filesystem::path& path,
                                                               bool useAcceleratedIndex,
                                                               bool indexNow);
  [[nodiscard]] std::optional<int64_t> find(uint32_t history, uint32_t token) const;
  [[nodiscard]] uint64_t keyAt(int64_t i) const;
  [[nodiscard]] int64_t valueAt(int64_t i) const;
  // The index of the keys, or none when `stop` was requested first.
  [[nodiscard]] std::unique_ptr<Index> scan(const std::stop_token& stop) const;
  // Whether at least half the entries lie in long runs of `index`, which the key samples shorten.
  [[nodiscard]] bool mostlyLongRuns(const Index& index) const;
  // Adds the key samples to `index` and makes its runs coarser.
  void sample(Index& index) const;
  // An index under which every search is absent, for keys found out of order.
  [[nodiscard]] std::unique_ptr<Index> answeringNothing() const;
  // The range of entries a search for `target` narrows to before the index is built.
  [[nodiscard]] std::pair<int64_t, int64_t> bucketRange(uint64_t target) const;

  std::filesystem::path path_;  // for the log line of a refusal found after opening
  const uint8_t* base_;
  int64_t size_;
  int64_t count_;
  std::optional<int64_t> directory_;
  bool useAcceleratedIndex_;
  std::shared_ptr<const ResourceFile::Mapping> mapping_;
  // Published once built and never changed after; searches read it without a lock.
  mutable std::atomic<const Index*> index_{nullptr};
  mutable std::unique_ptr<const Index> ownedIndex_;
  mutable std::mutex buildMutex_;
};

}  // namespace torvik
