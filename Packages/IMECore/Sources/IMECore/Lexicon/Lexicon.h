#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Lexicon/LargePageAllocator.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/Lexicon/T9LexiconIndex.h"

namespace torvik {

// One decoded lexicon record: a word, its pinyin syllables (lower-case letters, "v" for ü, no
// tones) and its weight on the engine's scale.
struct LexEntry {
  std::string word;
  std::vector<std::string> syllables;
  int64_t weight = 0;

  // The syllables run together ("zhongguo").
  [[nodiscard]] std::string code() const;
  // The syllables joined with single spaces ("zhong guo").
  [[nodiscard]] std::string pinyin() const;

  bool operator==(const LexEntry&) const = default;
};

// A half-open range [lower, upper) of index positions, iterable as int64_t values.
struct IndexRange {
  int64_t lower = 0;
  int64_t upper = 0;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int64_t;
    using difference_type = int64_t;
    using pointer = const int64_t*;
    using reference = int64_t;

    Iterator() = default;
    explicit Iterator(int64_t at) : at_(at) {}
    int64_t operator*() const { return at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++at_;
      return old;
    }
    bool operator==(const Iterator&) const = default;

   private:
    int64_t at_ = 0;
  };

  [[nodiscard]] int64_t size() const { return upper > lower ? upper - lower : 0; }
  [[nodiscard]] bool empty() const { return upper <= lower; }
  [[nodiscard]] Iterator begin() const { return Iterator(lower); }
  [[nodiscard]] Iterator end() const { return Iterator(upper > lower ? upper : lower); }

  bool operator==(const IndexRange&) const = default;
};

// The fields of one record, pointing into the lexicon's mapping (valid while the Lexicon lives).
struct LexRecordView {
  std::string_view code;                     // pinyin letters of all syllables run together
  std::span<const uint8_t> syllableLengths;  // letters per syllable, in order; they sum to code
  std::string_view word;                     // UTF-8 as stored (not validated)
  int64_t weight = 0;
};

// Reader of the system lexicon "lexicon.bin", read in place through a private read-only mapping.
// Records are stored in code order (a code-index position is a record number) and reached by
// four sorted indexes: code, syllable initials, nine-key digits and word text.
//
// open() checks the whole structure (every table after the header and inside the file with no
// two overlapping, every record inside the record area, syllable lengths adding up to the code,
// every index listing each record once, and the records and every index in order), so the
// accessors never read outside the mapping and every binary search is right. Record numbers and
// positions are expected in [0, count()); outside it the accessors answer empty (record -1, empty
// views, weight 0) instead of reading.
//
// Immutable after open; any thread may call any member. Views and spans it returns stay valid
// while the Lexicon lives.
class Lexicon {
  struct Private {
    explicit Private() = default;
  };

 public:
  // The four sorted indexes.
  enum class KeyKind { code, abbr, t9, word };

  // Maps and checks the file at `path`. Null when it is missing, unreadable or empty, cannot be
  // mapped, is 28 bytes or shorter, does not begin with "TKD1", or breaks the structure above;
  // each refusal of an existing file is logged with its reason. A missing or invalid nine-key
  // trailer only leaves t9Index() null (an invalid one is logged).
  [[nodiscard]] static std::shared_ptr<const Lexicon> open(const std::filesystem::path& path);

  // Number of records.
  [[nodiscard]] int64_t count() const { return count_; }

  // The positions of the index `kind` whose key equals `key` (prefix false) or starts with it
  // (prefix true); keys compare as unsigned bytes, a proper prefix first. Keys are pinyin letters
  // (code), syllable initials (abbr), digits "2"-"9" (t9) or word text (word). An empty key gives
  // an empty range.
  [[nodiscard]] IndexRange range(KeyKind kind, std::string_view key, bool prefix) const;
  [[nodiscard]] IndexRange codeRange(std::string_view key, bool prefix) const {
    return range(KeyKind::code, key, prefix);
  }
  // Whether range(KeyKind::code, key, true) is not empty, found with one search instead of two.
  [[nodiscard]] bool hasCodePrefix(std::string_view key) const;
  [[nodiscard]] IndexRange abbrRange(std::string_view key, bool prefix) const {
    return range(KeyKind::abbr, key, prefix);
  }
  // Whether range(KeyKind::abbr, key, true) is not empty, found with one search instead of two.
  [[nodiscard]] bool hasAbbrPrefix(std::string_view key) const;
  [[nodiscard]] IndexRange t9Range(std::string_view key, bool prefix) const {
    return range(KeyKind::t9, key, prefix);
  }
  [[nodiscard]] IndexRange wordRange(std::string_view key, bool prefix) const {
    return range(KeyKind::word, key, prefix);
  }
  // range(kind, key, prefix) searched only among the positions of `within`, for callers that
  // search many keys sharing a beginning: when `within` is range(kind, beginning, true) of a
  // beginning `key` starts with (or the whole index), every matching position lies inside it and
  // the answer is range's own, the position of an empty answer included. With any other `within`
  // the answer is clipped to it and means nothing more. An empty key gives an empty range.
  [[nodiscard]] IndexRange rangeWithin(KeyKind kind, std::string_view key, bool prefix,
                                       IndexRange within) const;

  // Index position to record number (-1 outside [0, count())).
  [[nodiscard]] int64_t codeRecord(int64_t position) const {
    return inRange(position) ? position : -1;
  }
  [[nodiscard]] int64_t abbrRecord(int64_t position) const {
    return indexEntry(offAbbr_, position);
  }
  [[nodiscard]] int64_t t9Record(int64_t position) const { return indexEntry(offT9_, position); }
  [[nodiscard]] int64_t wordRecord(int64_t position) const {
    return indexEntry(offWord_, position);
  }
  [[nodiscard]] int64_t record(KeyKind kind, int64_t position) const;

  // The record decoded; word and syllables with invalid UTF-8 replaced by U+FFFD.
  [[nodiscard]] LexEntry entry(int64_t record) const;
  // The record's weight (the stored i16, sign-extended).
  [[nodiscard]] int64_t weight(int64_t record) const;
  // The record's number of syllables.
  [[nodiscard]] int64_t syllableCount(int64_t record) const;
  // True when the record's code has exactly the pattern's length and equals it at every place
  // where the pattern byte is not "?".
  [[nodiscard]] bool codeMatches(int64_t record, std::string_view pattern) const;

  // Views of a record without building strings, for hot paths.
  [[nodiscard]] LexRecordView recordView(int64_t record) const;
  [[nodiscard]] std::string_view codeView(int64_t record) const { return recordView(record).code; }
  [[nodiscard]] std::string_view wordView(int64_t record) const { return recordView(record).word; }
  [[nodiscard]] std::span<const uint8_t> syllableLengths(int64_t record) const {
    return recordView(record).syllableLengths;
  }

  // The keypad digit character of each lower-case ASCII letter ("abc" "2" … "wxyz" "9"), 0 for
  // every other byte.
  [[nodiscard]] static const std::array<uint8_t, 256>& t9Table();

  // The nine-key trailer index, or null when the file has none (owned by the Lexicon).
  [[nodiscard]] const T9LexiconIndex* t9Index() const { return t9Index_.get(); }
  // Always true: the engine may use t9Index() for digit prefixes and syllable weights.
  [[nodiscard]] bool useAcceleratedIndex() const { return useAcceleratedIndex_; }

  // Size of the mapped file in bytes.
  [[nodiscard]] int64_t size() const { return size_; }

  Lexicon(Private, std::shared_ptr<const ResourceFile::Mapping> mapping, int64_t count,
          int64_t offRecOffsets, int64_t offRecords, int64_t offAbbr, int64_t offT9,
          int64_t offWord);

 private:
  [[nodiscard]] bool inRange(int64_t i) const { return i >= 0 && i < count_; }
  [[nodiscard]] int64_t indexEntry(int64_t tableOffset, int64_t position) const;
  [[nodiscard]] int64_t recordStart(int64_t record) const;
  // Three-way comparison of the key at index position `position` with `key`; with `cut` the
  // stored key is first cut to key.size() bytes.
  [[nodiscard]] int compareAt(KeyKind kind, int64_t position, std::string_view key, bool cut) const;
  // Three-way comparison of the keys of two records in index `kind`, as unsigned bytes, a proper
  // prefix first.
  [[nodiscard]] static int compareKeys(KeyKind kind, const LexRecordView& a,
                                       const LexRecordView& b);
  // Why the initials, nine-key and word indexes cannot be searched, if they cannot: an entry
  // naming no record, a record listed twice, or keys out of order. The records must be sound.
  [[nodiscard]] std::optional<std::string> indexFault() const;
  // The first position of index `kind` in [lo, hi) whose key is not below `key`, or hi.
  [[nodiscard]] int64_t lowerBound(KeyKind kind, std::string_view key, int64_t lo,
                                   int64_t hi) const;
  // The first position of index `kind` in [lo, hi) whose key (cut to key.size() bytes with
  // `prefix`) is above `key`, or hi.
  [[nodiscard]] int64_t upperBound(KeyKind kind, std::string_view key, bool prefix, int64_t lo,
                                   int64_t hi) const;
  // The code at a code-index position (empty outside [0, count())).
  [[nodiscard]] std::string_view codeAt(int64_t position) const;
  // What a search of the code index looks for: the first code not below the key, the first code
  // above it, or the first code whose first key.size() bytes are above it.
  enum class CodeBound { lower, upper, prefixUpper };
  // The first position in [lo, hi) that `bound` asks for, or hi.
  [[nodiscard]] int64_t codeBound(int64_t lo, int64_t hi, std::string_view key,
                                  CodeBound bound) const;
  // The positions whose codes share `key`'s first two or three letters, when they are lower-case
  // letters; otherwise the whole index.
  [[nodiscard]] std::pair<int64_t, int64_t> codeSpan(std::string_view key) const;
  [[nodiscard]] IndexRange codeRangeSearch(std::string_view key, bool prefix) const;
  // Fills codeHeads_, codePairStart_, codeTripleStart_, the four- and five-letter starts and
  // abbrStartBits_, in one pass over the codes, which must ascend.
  void indexCodes();
  // The bit of fourLetterStarts_ for `start`, four lower-case letters; none for anything else.
  [[nodiscard]] static std::optional<size_t> fourLetterStart(std::string_view start);
  // The bit of abbrStartBits_ for `start`, one to four lower-case letters; none for any other.
  [[nodiscard]] static std::optional<size_t> abbrStartBit(std::string_view start);

  // The first eight bytes of every code, big-endian and zero-padded, in code-index order: a
  // search compares these numbers in one array instead of reading a record at every step, and
  // reads records only among codes whose first eight bytes are the key's. Empty when a code holds
  // a zero byte, which the padding could not tell apart.
  std::vector<uint64_t, LargePageAllocator<uint64_t>> codeHeads_;

  // Where the codes of each two lower-case letters start: for letters x and y, the first code
  // position not below "xy" is at (x - 'a') * 27 + (y - 'a'), and the entry after it is the first
  // not below "x" followed by y + 1, so every code that starts with "xy" lies between the two.
  static constexpr size_t kPairSlots = 26 * 27;
  std::array<int64_t, kPairSlots> codePairStart_{};
  // The same one letter deeper: for letters x, y and z, the first code position not below "xyz"
  // is at ((x - 'a') * 26 + (y - 'a')) * 27 + (z - 'a'). The typo passes ask whether any code
  // starts with thousands of letter strings per keystroke, nearly all of three letters or more.
  static constexpr size_t kTripleSlots = 26 * 26 * 27;
  // Positions fit in 32 bits (the count is a u32), which keeps the table at 73 KB.
  std::vector<uint32_t> codeTripleStart_;
  // One bit for each string of four lower-case letters (26^4 bits, 57 KB), set when a code
  // starts with it; and for each set bit, in bit order, the fifth letters (bit 0 for "a") that
  // follow those four in some code, found through the number of set bits before it
  // (fourLetterRanks_, one count per 64 bits). Most letter strings a typo pass tries have no
  // code starting with their first four or five letters, and a bit or two say so where a search
  // reads a dozen places; the tables stay in cache, and a small lexicon costs little to open.
  static constexpr size_t kFourLetterStarts = 26 * 26 * 26 * 26;
  std::vector<uint64_t> fourLetterStarts_;
  std::vector<uint32_t> fourLetterRanks_;
  std::vector<uint32_t> fifthLetters_;
  // One bit for each string of one to four lower-case letters (60 KB), set when some record's
  // syllable initials start with it. The lattice asks whether any word has given initials for
  // every span of every keystroke, and a search of the initials index reads a record at each of
  // its twenty steps.
  static constexpr size_t kAbbrStartBits = 26 + 26 * 26 + 26 * 26 * 26 + 26 * 26 * 26 * 26;
  std::vector<uint64_t> abbrStartBits_;

  int64_t count_;
  const uint8_t* base_;
  int64_t size_;
  std::shared_ptr<const ResourceFile::Mapping> mapping_;
  int64_t offRecOffsets_;
  int64_t offRecords_;
  int64_t offAbbr_;
  int64_t offT9_;
  int64_t offWord_;
  std::unique_ptr<T9LexiconIndex> t9Index_;
  bool useAcceleratedIndex_ = true;
};

}  // namespace torvik

template <>
struct std::hash<torvik::LexEntry> {
  size_t operator()(const torvik::LexEntry& e) const noexcept;
};
