#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// Reader of the nine-key prefix index stored at the end of "lexicon.bin": for each digit prefix
// of 1 to 6 digits ("2" to "9") up to 48 lexicon record numbers, best first, plus a table of
// syllable weights.
//
// The index reads through the lexicon's mapping and owns nothing: `base` must stay valid for
// the index's whole life (the owning Lexicon keeps both together). Immutable after open; any
// thread may call it.
class T9LexiconIndex {
  // Keeps construction to open(), which checks the trailer first.
  struct Private {
    explicit Private() = default;
  };

 public:
  // The trailer's fixed limits: the longest prefix in digits and the most records per prefix.
  static constexpr int64_t kMaxPrefixDigits = 6;
  static constexpr int64_t kMaxRecordsPerPrefix = 48;

  // Reads the trailer of the `size` bytes at `base` (the whole lexicon file). `lexiconCount` is
  // the lexicon's record count, which the trailer must repeat; `recordsEnd` is the file offset
  // where the lexicon's own tables end (0 when there are none), which the trailer may not start
  // before. Null when there is no trailer or it fails any structural check (its sizes, or
  // prefix descriptors that do not ascend or name record numbers past the stored ones); nothing
  // is read outside [base, base + size).
  [[nodiscard]] static std::unique_ptr<T9LexiconIndex> open(const uint8_t* base, int64_t size,
                                                            int64_t lexiconCount,
                                                            int64_t recordsEnd);

  // Whether the `size` bytes at `base` end in the trailer's magic, so that a null open() means a
  // damaged index rather than none.
  [[nodiscard]] static bool hasTrailer(const uint8_t* base, int64_t size);

  // The record numbers stored for the digit prefix `key`, at most `limit` of them, in stored
  // order. None when `limit` is outside 1...48, when `key` is empty, longer than 6 bytes or holds
  // anything but "2" to "9", or when the stored entry is damaged (the caller then falls back to a
  // slower search). An empty vector when the index has no entry for the prefix.
  [[nodiscard]] std::optional<std::vector<int64_t>> prefixRecords(std::string_view key,
                                                                  int64_t limit) const;

  // The packed form of a digit prefix: 1 followed by one hexadecimal nibble per digit, so "94"
  // packs to 0x194. None for the keys that prefixRecords refuses.
  [[nodiscard]] static std::optional<uint32_t> packedKey(std::string_view key);

  // Syllable to weight, from the index's text (possibly empty). Sorted by syllable.
  [[nodiscard]] const std::map<std::string, int64_t, std::less<>>& syllableWeights() const {
    return syllableWeights_;
  }

  [[nodiscard]] int64_t prefixCount() const { return prefixCount_; }
  [[nodiscard]] int64_t recordCount() const { return recordCount_; }
  [[nodiscard]] int64_t lexiconCount() const { return lexiconCount_; }

  T9LexiconIndex(Private, const uint8_t* base, int64_t descriptors, int64_t records,
                 int64_t prefixCount, int64_t recordCount, int64_t lexiconCount,
                 std::map<std::string, int64_t, std::less<>> syllableWeights)
      : base_(base),
        descriptors_(descriptors),
        records_(records),
        prefixCount_(prefixCount),
        recordCount_(recordCount),
        lexiconCount_(lexiconCount),
        syllableWeights_(std::move(syllableWeights)) {}

 private:
  const uint8_t* base_;
  int64_t descriptors_;
  int64_t records_;
  int64_t prefixCount_;
  int64_t recordCount_;
  int64_t lexiconCount_;
  std::map<std::string, int64_t, std::less<>> syllableWeights_;
};

}  // namespace torvik
