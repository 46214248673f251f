#include "IMECore/Import/LevelDBReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/FileDescriptor.h"

namespace torvik {
namespace {

using platform::FileDescriptor;

// The whole file, or the errno that stopped the read.
std::expected<std::string, int> readWholeFile(const std::filesystem::path& path,
                                              uint64_t maxBytes) {
  // O_NONBLOCK keeps a FIFO planted in the folder from blocking the open; it is refused below.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) {
    return std::unexpected(EFBIG);
  }

  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A file that shrank while being read is taken as far as it goes.
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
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
