#include "IMECore/Import/LevelDBReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/RegularFile.h"

namespace torvik {
namespace {

// The whole regular file, or the errno that stopped the read; a FIFO or device planted in the
// folder is refused without being waited on.
std::expected<std::string, int> readWholeFile(const std::filesystem::path& path,
                                              uint64_t maxBytes) {
  auto bytes = platform::RegularFile::read(path, {.maxBytes = maxBytes});
  if (!bytes) return std::unexpected(bytes.error().code);
  return std::move(*bytes);
}

}  // namespace

std::string LevelDBReader::Error::message() const {
  if (failure == Failure::compressed) return path + ": compressed block";
  if (failure == Failure::malformed) return path + ": malformed table";
  return path + ": " + std::strerror(code);
}

std::expected<LevelDBReader::Pairs, LevelDBReader::Error> LevelDBReader::read(
    const std::filesystem::path& directory) {
  return read(directory, Options{});
}

std::expected<LevelDBReader::Pairs, LevelDBReader::Error> LevelDBReader::read(
    const std::filesystem::path& directory, const Options& options) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path());
  }
  if (error) return Pairs{};
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });

  const auto withExtension = [&](std::initializer_list<std::string_view> extensions) {
    std::vector<std::filesystem::path> chosen;
    for (const auto& entry : entries) {
      const std::string extension = entry.extension().native();
      for (std::string_view wanted : extensions) {
        if (extension.size() == wanted.size() + 1 && extension.substr(1) == wanted) {
          chosen.push_back(entry);
        }
      }
    }
    return chosen;
  };

  LevelDBDecoder::State state;
  const LevelDBDecoder::Limits limits{.maxTableEntryBytes = options.maxTableEntryBytes};
  for (const auto& table : withExtension({"ldb", "sst"})) {
    auto bytes = readWholeFile(table, options.maxFileBytes);
    if (!bytes) return std::unexpected(Error{std::nullopt, bytes.error(), table.string()});
    if (auto failure = LevelDBDecoder::applyTable(*bytes, state, limits)) {
      return std::unexpected(Error{*failure, 0, table.string()});
    }
  }
  for (const auto& log : withExtension({"log"})) {
    auto bytes = readWholeFile(log, options.maxFileBytes);
    if (!bytes) return std::unexpected(Error{std::nullopt, bytes.error(), log.string()});
    for (const std::string& record : LevelDBDecoder::logRecords(*bytes)) {
      LevelDBDecoder::applyBatch(record, state);
    }
  }
  return state.livePairs();
}

}  // namespace torvik
