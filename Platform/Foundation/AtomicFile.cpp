#include "Foundation/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace torvik::platform::AtomicFile {
namespace {

std::unexpected<Error> failure(int code, std::string_view step, const std::filesystem::path& path) {
  std::string message(step);
  message += " ";
  message += path.string();
  message += ": ";
  message += std::strerror(code);
  return std::unexpected(Error{code, std::move(message)});
}

// Closes on destruction unless released; close errors there are ignored because the data path
// checks close() itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool isDirectory(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::expected<void, Error> writeAll(int fd, std::string_view bytes,
                                    const std::filesystem::path& path) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno, "cannot write", path);
    }
    if (n == 0) return failure(EIO, "cannot write", path);
    written += static_cast<size_t>(n);
  }
  return {};
}

std::expected<void, Error> syncDirectory(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return failure(errno, "cannot open folder", folder);
  // Some file systems cannot flush a folder at all; the rename is then as durable as it gets.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return failure(errno, "cannot flush folder", folder);
  }
  return {};
}

}  // namespace

std::expected<void, Error> ensureDirectory(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return failure(EINVAL, "cannot create folder", path);
  std::filesystem::path partial;
  for (const auto& part : path.lexically_normal()) {
    if (part.empty()) continue;  // the trailing empty element of "a/b/"
    partial /= part;
    if (::mkdir(partial.c_str(), mode) == 0) {
      // mkdir applies the umask; the caller asked for exactly this mode.
      if (::chmod(partial.c_str(), mode) != 0) {
        return failure(errno, "cannot set the mode of folder", partial);
      }
      continue;
    }
    const int code = errno;
    if (code != EEXIST) return failure(code, "cannot create folder", partial);
    if (!isDirectory(partial)) return failure(ENOTDIR, "cannot create folder", partial);
  }
  return {};
}

std::expected<void, Error> writeAtomically(const std::filesystem::path& path,
                                           std::string_view bytes, const WriteOptions& options) {
  if (!path.has_filename()) return failure(EINVAL, "cannot write", path);
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (options.createFolders) {
    if (auto made = ensureDirectory(folder, 0700); !made) return made;
  }

  // A hidden name in the same folder, so the rename stays on one file system.
  std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp creates the file with O_EXCL and mode 0600 under a fresh unique name.
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return failure(errno, "cannot create a temporary file in", folder);

  auto written = [&]() -> std::expected<void, Error> {
    // Set before any byte is written, so the data is never readable beyond the asked mode.
    if (::fchmod(fd.get(), options.mode) != 0) {
      return failure(errno, "cannot set the mode of", temporary);
    }
    if (auto result = writeAll(fd.get(), bytes, temporary); !result) return result;
    if (::fsync(fd.get()) != 0) return failure(errno, "cannot flush", temporary);
    // A failing close can be the first report of a lost write (e.g. on network file systems).
    if (::close(fd.release()) != 0) return failure(errno, "cannot close", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      return failure(errno, "cannot replace", path);
    }
    return {};
  }();
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  return syncDirectory(folder);
}

std::expected<void, Error> moveAside(const std::filesystem::path& path,
                                     const std::filesystem::path& newPath) {
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) return failure(code, "cannot move aside", path);
  // The file system cannot rename without replacing: a hard link fails when the name exists.
  if (::link(path.c_str(), newPath.c_str()) != 0) {
    return failure(errno, "cannot move aside", path);
  }
  if (::unlink(path.c_str()) != 0) {
    const int unlinkCode = errno;
    ::unlink(newPath.c_str());
    return failure(unlinkCode, "cannot move aside", path);
  }
  return {};
}

}  // namespace torvik::platform::AtomicFile
