#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "IMECore/Import/LevelDBDecoder.h"

namespace torvik {

// A minimal read-only reader of a LevelDB database folder written by another program: it decodes
// every table file ("*.ldb", "*.sst") and then every write-ahead log ("*.log") in the folder and
// returns the live key-value pairs, the newest record of each key winning whatever file it comes
// from. The manifest and "CURRENT" are not read, checksums and the table magic are not verified,
// and nothing is decompressed: a compressed block is reported as such.
//
// The files are untrusted: every length, offset and varint is checked in 64-bit arithmetic before
// it is used, and nothing outside a file's bytes is ever read. Each file is read whole into
// memory, at most `Options::maxFileBytes` (64 MiB by default; the stores read here are small user
// dictionaries). Stateless; any thread may call it. It never writes.
class LevelDBReader {
 public:
  using Failure = LevelDBDecoder::Failure;

  struct Options {
    // Largest table or log file read, in bytes; a larger one fails with EFBIG before it is read.
    uint64_t maxFileBytes = uint64_t{64} << 20;
    // Bytes the entries of one table may decode to (see LevelDBDecoder::Limits).
    uint64_t maxTableEntryBytes = LevelDBDecoder::Limits{}.maxTableEntryBytes;
  };

  // Why a read failed, naming the file concerned.
  struct Error {
    // The table's format failure, or none when the file itself could not be read.
    std::optional<Failure> failure;
    // The errno of a file that could not be read (EFBIG above the size cap); 0 with `failure`.
    int code = 0;
    std::string path;

    // A one-line English description for logs, e.g. "<path>: compressed block".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;
  };

  // User key bytes to value bytes, sorted by key bytes.
  using Pairs = std::map<std::string, std::string>;

  // The live pairs of the database folder `directory`. Files are taken in the order of their
  // names (bytewise), tables before logs, so that records with equal sequence numbers resolve
  // the same way on every file system: the first applied stays. A folder that cannot be listed
  // gives an empty map. Fails when a table or log file cannot be read (also: it is not a regular
  // file, or it is above the size cap) and when a table is compressed or malformed. A log's bytes
  // never fail: it is read up to a torn or unknown record, and a write batch up to where it runs
  // short.
  [[nodiscard]] static std::expected<Pairs, Error> read(const std::filesystem::path& directory);
  [[nodiscard]] static std::expected<Pairs, Error> read(const std::filesystem::path& directory,
                                                        const Options& options);
};

}  // namespace torvik
