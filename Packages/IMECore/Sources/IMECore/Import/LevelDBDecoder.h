#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The byte-level steps of the LevelDB reader: table files, their blocks, write-ahead logs and
// write batches, each decoded from bytes already in memory into a working state of newest
// records. Every length, offset and varint is untrusted and checked before it is used; no step
// reads outside the bytes it is given, whatever they hold. Kept apart from LevelDBReader (which
// lists the folder and reads the files) so that the fuzz target can build these steps alone.
// Pure functions; any thread may call them on its own state.
namespace torvik::LevelDBDecoder {

// Why a table file cannot be used.
enum class Failure {
  // A block uses a compression type other than none (no decompressor is included).
  compressed,
  // The bytes do not follow the table format, or they would expand beyond the table's limit.
  malformed,
};

struct Limits {
  // Key and value bytes that the entries of one table may decode to, counted over the index and
  // data blocks. Prefix compression lets a few bytes stand for a long key, so without this bound a
  // small file could make the decoder copy keys for a very long time.
  uint64_t maxTableEntryBytes = uint64_t{256} << 20;
};

// The newest record of every user key seen so far. Not thread-safe.
class State {
 public:
  // Records `value` (none for a deletion) under `key` with `sequence`, unless the state already
  // holds the key with a sequence greater than or equal to it: the newest record wins, and of two
  // records with the same sequence the first applied stays.
  void put(std::string_view key, uint64_t sequence, std::optional<std::string_view> value);

  // The keys whose newest record is a value, with that value, sorted by key bytes.
  [[nodiscard]] std::map<std::string, std::string> livePairs() const;

 private:
  struct Record {
    uint64_t sequence = 0;
    std::optional<std::string> value;
  };
  std::map<std::string, Record, std::less<>> records_;
};

// Reads a LevelDB varint (7 bits per byte, least significant group first) from `bytes` starting
// at `position`, which it advances past the varint. False, with `position` unspecified, when the
// varint runs past the end of `bytes`, is longer than 10 bytes or does not fit in 64 bits.
[[nodiscard]] bool readVarint(std::string_view bytes, size_t& position, uint64_t& value);

// Applies every entry of the table file `file` to `state`: the footer's index block, every data
// block it lists, and each data entry as a put or a deletion by its internal key's trailer.
// Entries with an internal key shorter than 8 bytes are skipped. Gives the failure, with the
// entries decoded before it already applied, when a handle, block or entry is out of range, a
// varint is malformed, data blocks overlap or come out of order, the entries exceed
// `limits.maxTableEntryBytes`, or a block is compressed.
[[nodiscard]] std::optional<Failure> applyTable(std::string_view file, State& state,
                                                const Limits& limits = {});

// The logical records of a write-ahead log, in order. Never fails: a torn or unknown physical
// record ends the log there, a fragmented record whose end is missing is not emitted, and a
// continuing fragment without its first part is dropped.
[[nodiscard]] std::vector<std::string> logRecords(std::string_view log);

// Applies one write batch to `state`: operation i gets the batch's base sequence + i. A batch of
// 11 bytes or fewer does nothing; one that runs short, or whose sequences would pass 2^64 - 1,
// is applied up to that point.
void applyBatch(std::string_view batch, State& state);

}  // namespace torvik::LevelDBDecoder
