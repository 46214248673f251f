#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Lexicon/ResourceFile.h"

namespace torvik {

// Reader of WeType's nine-key (digit) order: for a digit string, WeType's candidate texts in
// order with what is known of each (digits consumed, kind, reading), and the readings of its
// syllable strip. Three files in one folder belong together:
//   "wetype_t9_order.tsv"     one line per digit string: the digits, then each text after a TAB;
//   "wetype_t9_readings.bin"  ("WT9R0002") syllable table, index sorted by digit key, payloads;
//   "wetype_t9_pinyin.bin"    ("WT9P0001") strip profiles, one profile number per index record.
// The layouts are described in wetype-text-format.md.
//
// open() checks the headers, the sizes, the pairing of the files and the syllable table; records
// are found by binary search in the mapped index and decoded on demand, every read bounded by its
// mapping, so a damaged record gives no entry rather than a read outside the files.
//
// The last answer is cached (the same digit string is asked for by the candidate order and by the
// syllable strip within one keystroke). The cache is guarded by a lock, so any thread may call
// any member; calls are meant to come from the engine's query, one at a time.
class WeTypeT9Order {
  struct Private {
    explicit Private() = default;
  };

 public:
  // One of WeType's texts for a digit string, with the candidate its description gives: `text`,
  // the digits consumed, the syllables (empty without a reading) and the kind; score 0, no
  // comment and an empty `rawConsumed`. No candidate when the record does not describe the text.
  struct Item {
    std::string text;
    std::optional<Candidate> candidate;

    friend bool operator==(const Item&, const Item&) = default;
  };

  // Everything stored for one digit string.
  struct Entry {
    std::vector<Item> items;        // in WeType's order (the order of the texts on the line)
    std::vector<std::string> left;  // readings of the syllable strip, in order

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  static constexpr int64_t kMaxDigits = 10;
  static constexpr int64_t kMaxRecords = 1'000'000;
  static constexpr int64_t kMaxSyllables = 1024;

  // Opens the three files in `directory` (each by ResourceFile::map, so a registered region serves
  // too) and checks them. Null when any file is missing, empty or unmappable, or when any check
  // fails: magics, record count 1 to 1,000,000 and equal in both binary files, the recorded size
  // of the order file, the header offsets and sizes, equal identity blocks, and a syllable table
  // of at most 1024 entries of 1 to 8 lower-case letters that fills its area exactly. A refusal
  // logs one ResourceLog line naming the file at fault (or each one that cannot be mapped); when
  // none of the three is there, nothing is logged.
  [[nodiscard]] static std::shared_ptr<const WeTypeT9Order> open(
      const std::filesystem::path& directory);

  // The entry for the digit string `digits`, or none when it has no key (see key()), the index
  // has no record with that key, or anything in the record is inconsistent: the order line must
  // begin with exactly these digits and hold distinct non-empty texts in valid UTF-8; every item
  // description must be complete and in range, each text described at most once; the strip
  // profile must exist, be valid UTF-8 and hold only readings of lower-case letters whose keypad
  // digits are a prefix of `digits`. The answer, none included, is cached for the next call with
  // the same digit string.
  [[nodiscard]] std::optional<Entry> entry(std::string_view digits) const;

  // The 64-bit key of a digit string of 1 to 10 digits "2"-"9": digit i (from 0) in bits
  // 63 - 4i … 60 - 4i, the low nibbles left 0, so a string sorts before its extensions. None for
  // any other string.
  [[nodiscard]] static std::optional<uint64_t> key(std::string_view digits);

  // Number of index records.
  [[nodiscard]] int64_t count() const { return count_; }
  // The digit string of index record `record` (0-based, in key order); none outside [0, count())
  // or when the stored key is not a valid digit key. For dumping the table.
  [[nodiscard]] std::optional<std::string> digits(int64_t record) const;
  // The syllable table, in stored order.
  [[nodiscard]] const std::vector<std::string>& syllables() const { return syllables_; }
  // How many calls of entry() were not answered from the cache (diagnostics, tests).
  [[nodiscard]] int64_t decodeCount() const;

  WeTypeT9Order(Private, std::shared_ptr<const ResourceFile::Mapping> order,
                std::shared_ptr<const ResourceFile::Mapping> readings,
                std::shared_ptr<const ResourceFile::Mapping> pinyin, int64_t count, int64_t index,
                int64_t payload, std::vector<std::string> syllables, int64_t profiles);

 private:
  // The bytes [start, end) of `mapping` as strict UTF-8; none when the range is not inside the
  // mapping or the bytes are not valid UTF-8.
  [[nodiscard]] static std::optional<std::string_view> string(const ResourceFile::Mapping& mapping,
                                                              int64_t start, int64_t end);
  // Decodes the record for `digits` (no cache).
  [[nodiscard]] std::optional<Entry> decode(std::string_view digits) const;
  // Decodes the items of record `record` against its texts; none when a description is invalid.
  [[nodiscard]] std::optional<std::vector<Item>> items(
      int64_t record, std::string_view digits, const std::vector<std::string_view>& texts) const;
  // The strip readings of record `record`; none when the profile is invalid for `digits`.
  [[nodiscard]] std::optional<std::vector<std::string>> left(int64_t record,
                                                             std::string_view digits) const;

  std::shared_ptr<const ResourceFile::Mapping> order_;
  std::shared_ptr<const ResourceFile::Mapping> readings_;
  std::shared_ptr<const ResourceFile::Mapping> pinyin_;
  int64_t count_;    // Q, index records
  int64_t index_;    // start of the index in the readings file
  int64_t payload_;  // start of the payloads in the readings file
  std::vector<std::string> syllables_;
  int64_t profiles_;     // V, strip profiles
  int64_t profileRows_;  // start of the per-record profile numbers in the pinyin file
  int64_t profilePool_;  // start of the profile texts in the pinyin file

  mutable std::mutex cacheLock_;
  mutable std::optional<std::string> cachedKey_;
  mutable std::optional<Entry> cachedEntry_;
  mutable int64_t decodeCount_ = 0;
};

}  // namespace torvik
