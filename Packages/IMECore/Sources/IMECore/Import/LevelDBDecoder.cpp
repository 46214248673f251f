#include "IMECore/Import/LevelDBDecoder.h"

#include <limits>
#include <utility>

namespace torvik::LevelDBDecoder {
namespace {

constexpr size_t kFooterSize = 48;
constexpr size_t kBlockTrailerTypeSize = 1;
constexpr size_t kRestartCountSize = 4;
constexpr size_t kInternalKeyTrailerSize = 8;
constexpr uint8_t kTypeValue = 1;

constexpr size_t kLogBlockSize = 32768;
constexpr size_t kLogHeaderSize = 7;
constexpr uint8_t kFullType = 1;
constexpr uint8_t kFirstType = 2;
constexpr uint8_t kMiddleType = 3;
constexpr uint8_t kLastType = 4;

constexpr size_t kBatchHeaderSize = 12;

uint8_t byteAt(std::string_view bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

// Callers guarantee that `width` bytes exist at `at`.
uint64_t littleEndian(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | byteAt(bytes, at + i);
  return value;
}

// The shared state of one table's decoding.
struct TableReader {
  std::string_view file;
  uint64_t budget;

  // Decodes the block of `size` bytes at `offset` and hands each (key, value) entry to `each`,
  // stopping at the first failure (its own or one `each` returns).
  template <class Each>
  std::optional<Failure> forEachEntry(uint64_t offset, uint64_t size, Each&& each) {
    // The block and the compression byte right after it must lie inside the file; the
    // checksum after that is not read, so it need not exist.
    if (size < kRestartCountSize || offset > file.size() || size > file.size() - offset ||
        file.size() - offset - size < kBlockTrailerTypeSize) {
      return Failure::malformed;
    }
    if (byteAt(file, offset + size) != 0) return Failure::compressed;

    const std::string_view block = file.substr(offset, size);
    const uint64_t restarts = littleEndian(block, block.size() - kRestartCountSize, 4);
    if (restarts > (block.size() - kRestartCountSize) / 4) return Failure::malformed;
    // Entries are decoded one after another from the start, so the restart points are skipped.
    const std::string_view entries =
        block.substr(0, block.size() - kRestartCountSize - 4 * restarts);

    std::string key;
    size_t position = 0;
    while (position < entries.size()) {
      uint64_t shared = 0, unshared = 0, valueLength = 0;
      if (!readVarint(entries, position, shared) || !readVarint(entries, position, unshared) ||
          !readVarint(entries, position, valueLength)) {
        return Failure::malformed;
      }
      const uint64_t left = entries.size() - position;
      if (shared > key.size() || unshared > left || valueLength > left - unshared) {
        return Failure::malformed;
      }
      // Each term is at most the file size or the previous key's length, so the sum is exact.
      const uint64_t entryBytes = shared + unshared + valueLength;
      if (entryBytes > budget) return Failure::malformed;
      budget -= entryBytes;

      key.resize(shared);
      key.append(entries.substr(position, unshared));
      position += unshared;
      const std::string_view value = entries.substr(position, valueLength);
      position += valueLength;
      if (auto failure = each(std::string_view(key), value)) return failure;
    }
    return std::nullopt;
  }
};

}  // namespace

void State::put(std::string_view key, uint64_t sequence, std::optional<std::string_view> value) {
  auto it = records_.find(key);
  if (it != records_.end() && it->second.sequence >= sequence) return;
  Record record{sequence, value ? std::optional<std::string>(*value) : std::nullopt};
  if (it == records_.end()) {
    records_.emplace(std::string(key), std::move(record));
  } else {
    it->second = std::move(record);
  }
}

std::map<std::string, std::string> State::livePairs() const {
  std::map<std::string, std::string> pairs;
  for (const auto& [key, record] : records_) {
    if (record.value) pairs.emplace_hint(pairs.end(), key, *record.value);
  }
  return pairs;
}

bool readVarint(std::string_view bytes, size_t& position, uint64_t& value) {
  uint64_t result = 0;
  for (unsigned shift = 0; shift <= 63; shift += 7) {
    if (position >= bytes.size()) return false;
    const uint8_t byte = byteAt(bytes, position++);
    const uint64_t group = byte & 0x7F;
    // The tenth byte holds only bit 63; anything above it would be lost.
    if (shift == 63 && group > 1) return false;
    result |= group << shift;
    if ((byte & 0x80) == 0) {
      value = result;
      return true;
    }
  }
  return false;
}

std::optional<Failure> applyTable(std::string_view file, State& state, const Limits& limits) {
  if (file.size() < kFooterSize) return Failure::malformed;
  // The footer starts with the meta-index handle (not used) and the index handle; its padding
  // and magic number are not looked at.
  const std::string_view footer = file.substr(file.size() - kFooterSize);
  size_t position = 0;
  uint64_t metaOffset = 0, metaSize = 0, indexOffset = 0, indexSize = 0;
  if (!readVarint(footer, position, metaOffset) || !readVarint(footer, position, metaSize) ||
      !readVarint(footer, position, indexOffset) || !readVarint(footer, position, indexSize)) {
    return Failure::malformed;
  }

  TableReader reader{file, limits.maxTableEntryBytes};
  // A table writer lays its data blocks out in index order without overlap. Holding files to
  // that keeps the work linear in the file's size: otherwise a small index could name the same
  // large block again and again.
  uint64_t dataFrontier = 0;
  return reader.forEachEntry(
      indexOffset, indexSize,
      [&](std::string_view, std::string_view handle) -> std::optional<Failure> {
        size_t at = 0;
        uint64_t dataOffset = 0, dataSize = 0;
        if (!readVarint(handle, at, dataOffset) || !readVarint(handle, at, dataSize)) {
          return Failure::malformed;
        }
        if (dataOffset < dataFrontier) return Failure::malformed;
        auto failure = reader.forEachEntry(
            dataOffset, dataSize,
            [&](std::string_view internalKey, std::string_view value) -> std::optional<Failure> {
              if (internalKey.size() < kInternalKeyTrailerSize) return std::nullopt;
              const size_t userKeySize = internalKey.size() - kInternalKeyTrailerSize;
              const uint64_t trailer = littleEndian(internalKey, userKeySize, 8);
              const uint64_t sequence = trailer >> 8;
              const std::string_view userKey = internalKey.substr(0, userKeySize);
              if ((trailer & 0xFF) == kTypeValue) {
                state.put(userKey, sequence, value);
              } else {
                state.put(userKey, sequence, std::nullopt);
              }
              return std::nullopt;
            });
        if (failure) return failure;
        // forEachEntry has checked that the block lies inside the file, so this cannot wrap.
        dataFrontier = dataOffset + dataSize;
        return std::nullopt;
      });
}

std::vector<std::string> logRecords(std::string_view log) {
  std::vector<std::string> records;
  if (log.size() < kLogHeaderSize) return records;

  std::string pending;
  bool inFragmentedRecord = false;
  size_t position = 0;
  // At the top of each turn at least a header's worth of bytes remains in the file.
  while (true) {
    const size_t leftInBlock = kLogBlockSize - position % kLogBlockSize;
    if (leftInBlock < kLogHeaderSize) {
      // A writer pads a block's last few bytes instead of starting a header there.
      position += leftInBlock;
    } else {
      const size_t length = static_cast<size_t>(littleEndian(log, position + 4, 2));
      const uint8_t type = byteAt(log, position + 6);
      const size_t payloadStart = position + kLogHeaderSize;
      // A record cut off by the end of the file is one a writer was still appending when the
      // file was copied: the log ends before it.
      if (length > log.size() - payloadStart) break;
      const std::string_view payload = log.substr(payloadStart, length);
      if (type == kFullType) {
        // A fragmented record interrupted by a whole one never got its end.
        pending.clear();
        inFragmentedRecord = false;
        records.emplace_back(payload);
      } else if (type == kFirstType) {
        pending.assign(payload);
        inFragmentedRecord = true;
      } else if (type == kMiddleType || type == kLastType) {
        // Without its first fragment the rest of a record is not a batch: its bytes would be
        // read as a sequence number and keys. Such pieces are dropped.
        if (inFragmentedRecord) {
          pending.append(payload);
          if (type == kLastType) {
            records.push_back(std::move(pending));
            pending.clear();
            inFragmentedRecord = false;
          }
        }
      } else {
        // Type 0 marks space a writer reserved but never filled; other types are unknown.
        break;
      }
      position = payloadStart + length;
    }
    if (position > log.size() || log.size() - position < kLogHeaderSize) break;
  }
  return records;
}

void applyBatch(std::string_view batch, State& state) {
  if (batch.size() < kBatchHeaderSize) return;
  const uint64_t base = littleEndian(batch, 0, 8);
  const uint64_t count = littleEndian(batch, 8, 4);
  size_t position = kBatchHeaderSize;
  for (uint64_t i = 0; i < count && position < batch.size(); ++i) {
    if (base > std::numeric_limits<uint64_t>::max() - i) return;
    const uint64_t sequence = base + i;
    const uint8_t tag = byteAt(batch, position++);
    uint64_t keyLength = 0;
    if (!readVarint(batch, position, keyLength) || keyLength > batch.size() - position) return;
    const std::string_view key = batch.substr(position, keyLength);
    position += keyLength;
    if (tag == kTypeValue) {
      uint64_t valueLength = 0;
      if (!readVarint(batch, position, valueLength) || valueLength > batch.size() - position) {
        return;
      }
      state.put(key, sequence, batch.substr(position, valueLength));
      position += valueLength;
    } else {
      state.put(key, sequence, std::nullopt);
    }
  }
}

}  // namespace torvik::LevelDBDecoder
