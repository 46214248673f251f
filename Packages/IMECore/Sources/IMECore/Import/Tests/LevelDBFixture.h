#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds LevelDB files byte by byte for the reader's tests and the fuzz target's seeds: varints,
// blocks with prefix-compressed keys and restart points, tables with their index and footer,
// write batches, and logs cut into 32 KiB blocks of physical records. Checksums are left zero
// (the reader does not verify them). Header-only and stateless.
namespace torvik::test::leveldb {

inline std::string varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

inline std::string fixed(uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

inline std::string handle(uint64_t offset, uint64_t size) { return varint(offset) + varint(size); }

constexpr uint8_t kDeletion = 0;
constexpr uint8_t kValue = 1;

inline std::string internalKey(std::string_view userKey, uint64_t sequence, uint8_t type) {
  return std::string(userKey) + fixed((sequence << 8) | type, 8);
}

struct Entry {
  std::string key;
  std::string value;
};

// The contents of one block (without its 5-byte trailer): entries with their keys
// prefix-compressed, a restart point every `restartInterval` entries, then the restart array.
inline std::string block(const std::vector<Entry>& entries, size_t restartInterval = 16) {
  std::string out;
  std::vector<uint32_t> restarts;
  std::string previous;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    size_t shared = 0;
    if (i % restartInterval == 0) {
      restarts.push_back(static_cast<uint32_t>(out.size()));
    } else {
      while (shared < previous.size() && shared < key.size() && previous[shared] == key[shared]) {
        ++shared;
      }
    }
    out += varint(shared) + varint(key.size() - shared) + varint(entries[i].value.size());
    out += key.substr(shared) + entries[i].value;
    previous = key;
  }
  if (restarts.empty()) restarts.push_back(0);
  for (uint32_t r : restarts) out += fixed(r, 4);
  out += fixed(restarts.size(), 4);
  return out;
}

// One record of a table: a put (kValue) or a deletion of `key`.
struct Record {
  std::string key;
  uint64_t sequence = 0;
  uint8_t type = kValue;
  std::string value;
};

struct TableOptions {
  // Records per data block.
  size_t recordsPerBlock = 16;
  // The compression byte written after every data block, and after the index block.
  uint8_t dataCompression = 0;
  uint8_t indexCompression = 0;
};

// A table file holding `records` in the order given (a real table sorts them by internal key;
// the reader does not rely on it).
inline std::string table(const std::vector<Record>& records, const TableOptions& options = {}) {
  std::string file;
  std::vector<Entry> index;
  const auto appendBlock = [&](const std::string& contents, uint8_t compression) {
    const uint64_t offset = file.size();
    file += contents;
    file.push_back(static_cast<char>(compression));
    file += fixed(0, 4);
    return handle(offset, contents.size());
  };
  for (size_t start = 0; start < records.size(); start += options.recordsPerBlock) {
    std::vector<Entry> entries;
    for (size_t i = start; i < records.size() && i < start + options.recordsPerBlock; ++i) {
      const Record& r = records[i];
      entries.push_back({internalKey(r.key, r.sequence, r.type), r.value});
    }
    const std::string lastKey = entries.back().key;
    index.push_back({lastKey, appendBlock(block(entries), options.dataCompression)});
  }
  const std::string metaHandle = appendBlock(block({}), 0);
  const std::string indexHandle = appendBlock(block(index, 1), options.indexCompression);
  std::string footer = metaHandle + indexHandle;
  footer.resize(40, '\0');
  footer += fixed(0xdb4775248b80fb57ull, 8);
  return file + footer;
}

// A table whose 48-byte footer holds `footerStart` followed by zero padding: for handles and
// varints that do not fit in any real file. `body` comes before the footer.
inline std::string tableWithFooter(std::string body, std::string footerStart) {
  footerStart.resize(48, '\0');
  return body + footerStart;
}

struct Operation {
  std::string key;
  std::optional<std::string> value;  // none: a deletion
};

// A write batch: base sequence, operation count, then each operation.
inline std::string batch(uint64_t sequence, const std::vector<Operation>& operations) {
  std::string out = fixed(sequence, 8) + fixed(operations.size(), 4);
  for (const Operation& op : operations) {
    out.push_back(static_cast<char>(op.value ? kValue : kDeletion));
    out += varint(op.key.size()) + op.key;
    if (op.value) out += varint(op.value->size()) + *op.value;
  }
  return out;
}

constexpr size_t kLogBlockSize = 32768;
constexpr size_t kLogHeaderSize = 7;
constexpr uint8_t kFull = 1, kFirst = 2, kMiddle = 3, kLast = 4;

// One physical record: zero checksum, 16-bit length, type, payload.
inline std::string physicalRecord(uint8_t type, std::string_view payload) {
  return fixed(0, 4) + fixed(payload.size(), 2) + std::string(1, static_cast<char>(type)) +
         std::string(payload);
}

// Appends `record` to the log `log` as a writer does: fragments that never cross a 32 KiB block,
// and zero padding where fewer than 7 bytes are left in a block.
inline void appendLogRecord(std::string& log, std::string_view record) {
  bool first = true;
  do {
    size_t left = kLogBlockSize - log.size() % kLogBlockSize;
    if (left < kLogHeaderSize) {
      log.append(left, '\0');
      left = kLogBlockSize;
    }
    const size_t room = left - kLogHeaderSize;
    const size_t length = record.size() < room ? record.size() : room;
    const bool last = length == record.size();
    const uint8_t type = first && last ? kFull : first ? kFirst : last ? kLast : kMiddle;
    log += physicalRecord(type, record.substr(0, length));
    record.remove_prefix(length);
    first = false;
  } while (!record.empty());
}

inline std::string log(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) appendLogRecord(out, r);
  return out;
}

}  // namespace torvik::test::leveldb

// WeType's user-word records as its store holds them.
namespace torvik::test::wetype {

// What WeType stores for `plain` bytes: each raised by 6, wrapping.
inline std::string shifted(std::string_view plain) {
  std::string stored(plain);
  for (char& byte : stored) byte = static_cast<char>(static_cast<uint8_t>(byte) + 6);
  return stored;
}

inline std::string timeKey(std::string_view reading) { return "!v2u!" + std::string(reading); }

// A time record's stored value: 11 bytes, the seconds in bytes 7 to 10.
inline std::string timeValue(uint32_t seconds) {
  std::string plain(7, '\x2A');
  for (int i = 0; i < 4; ++i) plain.push_back(static_cast<char>((seconds >> (8 * i)) & 0xFF));
  return shifted(plain);
}

inline std::string wordKey(std::string_view reading, std::string_view word) {
  return "!u_d_v_p!" + std::string(reading) + '\x01' + std::string(word);
}

// A word record's stored value with the use count in byte 1.
inline std::string countValue(uint8_t count) {
  return shifted(std::string{'\x11', static_cast<char>(count), '\x22'});
}

}  // namespace torvik::test::wetype
