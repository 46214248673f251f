#include "Foundation/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "Foundation/FileDescriptor.h"

namespace torvik::platform::RegularFile {
namespace {

// What the status `info` says is at a path, when it is no regular file.
std::string kindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO, not a regular file";
  if (S_ISSOCK(info.st_mode)) return "a socket, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device, not a regular file";
  return "not a regular file";
}

Error errorOf(int code) { return Error{code, std::strerror(code)}; }

// The failure for a status that is not that of a regular file within the bound; none when it is.
std::optional<Error> refusal(const struct stat& info, const ReadOptions& options) {
  if (S_ISDIR(info.st_mode)) return Error{EISDIR, kindOf(info)};
  if (!S_ISREG(info.st_mode)) return Error{EINVAL, kindOf(info)};
  if (!options.prefix && info.st_size >= 0 &&
      static_cast<uint64_t>(info.st_size) > options.maxBytes) {
    return Error{EFBIG, "larger than " + std::to_string(options.maxBytes) + " bytes"};
  }
  return std::nullopt;
}

std::expected<std::string, Error> readOpened(const std::filesystem::path& path,
                                             const ReadOptions& options, struct stat* opened) {
  const int noFollow = options.followSymlink ? 0 : O_NOFOLLOW;
  struct stat info {};
  // Checked first, so a FIFO or device is never opened at all (opening some devices acts).
  const int statResult =
      options.followSymlink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (statResult != 0) return std::unexpected(errorOf(errno));
  if (!options.followSymlink && S_ISLNK(info.st_mode)) {
    return std::unexpected(Error{ELOOP, "a symbolic link"});
  }
  if (auto refused = refusal(info, options)) return std::unexpected(std::move(*refused));

  FileDescriptor fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) return std::unexpected(errorOf(errno));
  // The path may name something else by now.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errorOf(errno));
  if (auto refused = refusal(info, options)) return std::unexpected(std::move(*refused));

  std::string bytes;
  const uint64_t expected = std::min<uint64_t>(static_cast<uint64_t>(info.st_size),
                                               options.maxBytes);
  bytes.reserve(static_cast<size_t>(expected));
  char buffer[65536];
  for (;;) {
    // One byte past the bound is asked for, so a file that grew past it is noticed.
    uint64_t room = options.maxBytes - bytes.size();
    if (!options.prefix && room < UINT64_MAX) ++room;
    if (room == 0) break;
    const ssize_t n = ::read(fd.get(), buffer, std::min<uint64_t>(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errorOf(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > options.maxBytes) {
      return std::unexpected(
          Error{EFBIG, "larger than " + std::to_string(options.maxBytes) + " bytes"});
    }
  }
  if (opened != nullptr) *opened = info;
  return bytes;
}

}  // namespace

bool Error::missing() const { return code == ENOENT || code == ENOTDIR; }

bool Error::notAFile() const { return code == EISDIR || code == EINVAL || code == EFBIG; }

std::expected<std::string, Error> read(const std::filesystem::path& path,
                                       const ReadOptions& options, struct stat* opened) {
  auto result = readOpened(path, options, opened);
  if (!result && options.log != nullptr && !result.error().missing()) {
    options.log->error("refused {} {}: {}", Public(options.what), Private(path),
                       Public(result.error().reason));
  }
  return result;
}

}  // namespace torvik::platform::RegularFile
