#include "Foundation/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "Foundation/FileDescriptor.h"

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

// The name prefix of the temporary files that writes of `name` use in its folder.
std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// A fresh temporary name for `name` in `folder`, from the kernel's random source.
std::optional<std::filesystem::path> randomTemporaryName(const std::filesystem::path& folder,
                                                         const std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::nullopt;
  }
  std::string suffix;
  for (unsigned char byte : random) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return folder / (temporaryPrefix(name) + suffix);
}

// Removes the temporary files that earlier writes of `name` left in `folder` when their process
// died. Every writer holds an exclusive lock on its temporary file until it has renamed it, and
// the kernel drops the lock with the process, so a file whose lock can be taken has no live
// writer. Other files are never touched.
void removeStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
  const std::string prefix = temporaryPrefix(name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path candidate = entry.path();
    if (!candidate.filename().string().starts_with(prefix)) continue;
    FileDescriptor fd(
        ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    // The name must still be the file that was locked.
    if (::lstat(candidate.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev) {
      continue;
    }
    ::unlink(candidate.c_str());
  }
}

// The file that `path` names once every symbolic link at its end is followed; `path` itself when
// it is no link. A link to a missing file gives where that file would be.
std::expected<std::filesystem::path, Error> resolvedTarget(const std::filesystem::path& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
  std::filesystem::path target = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) return target;
    const auto next = std::filesystem::read_symlink(target, error);
    if (error) return failure(error.value(), "cannot follow the link", target);
    target = next.is_absolute() ? next : (target.parent_path() / next).lexically_normal();
  }
  return failure(ELOOP, "cannot follow the link", path);
}

// A temporary file for writing `name` in `folder`, locked (see removeStaleTemporaries). Where the
// file system allows it the file has no name until it is complete, so a writer that dies leaves
// nothing behind; `temporary` is then empty. Elsewhere the file is named at once.
std::expected<int, Error> createTemporary(const std::filesystem::path& folder,
                                          const std::string& name, std::string& temporary) {
  temporary.clear();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    temporary = (folder / (temporaryPrefix(name) + "XXXXXX")).string();
    // mkostemp creates the file with O_EXCL and mode 0600 under a fresh unique name. Until the
    // lock below is taken a cleaner could remove it; the write then fails at the rename.
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure(errno, "cannot create a temporary file in", folder);
  }
  if (::flock(fd, LOCK_EX) != 0) {
    const int code = errno;
    ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    return failure(code, "cannot lock a temporary file in", folder);
  }
  return fd;
}

// Gives the complete unnamed file `fd` a fresh temporary name in `folder`, returned.
std::expected<std::string, Error> nameTemporary(int fd, const std::filesystem::path& folder,
                                                const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = randomTemporaryName(folder, name);
    if (!candidate) return failure(EIO, "cannot name a temporary file in", folder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate->c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return candidate->string();
    }
    if (errno == EEXIST) continue;
    // Without /proc the descriptor itself can be linked, given the privilege to do so.
    if (errno == ENOENT &&
        ::linkat(fd, "", AT_FDCWD, candidate->c_str(), AT_EMPTY_PATH) == 0) {
      return candidate->string();
    }
    return failure(errno, "cannot name a temporary file in", folder);
  }
  return failure(EEXIST, "cannot name a temporary file in", folder);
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

std::expected<Writer, Error> Writer::begin(const std::filesystem::path& path,
                                           const WriteOptions& options) {
  if (!path.has_filename()) return failure(EINVAL, "cannot write", path);
  std::filesystem::path target = path;
  if (options.followSymlink) {
    auto resolved = resolvedTarget(path);
    if (!resolved) return std::unexpected(resolved.error());
    target = std::move(*resolved);
    if (!target.has_filename()) return failure(EINVAL, "cannot write", path);
  }
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (options.createFolders) {
    if (auto made = ensureDirectory(folder, 0700); !made) return std::unexpected(made.error());
  }
  const std::string name = target.filename().string();
  removeStaleTemporaries(folder, name);

  // A hidden name in the same folder, so the rename stays on one file system.
  Writer writer;
  writer.target_ = std::move(target);
  writer.folder_ = std::move(folder);
  auto created = createTemporary(writer.folder_, name, writer.temporary_);
  if (!created) return std::unexpected(created.error());
  writer.fd_ = *created;
  // Set before any byte is written, so the data is never readable beyond the asked mode.
  if (::fchmod(writer.fd_, options.mode) != 0) {
    return failure(errno, "cannot set the mode of", writer.shownPath());
  }
  return writer;
}

Writer::Writer(Writer&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    folder_ = std::move(other.folder_);
    temporary_ = std::exchange(other.temporary_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Writer::~Writer() { discard(); }

void Writer::discard() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::filesystem::path Writer::shownPath() const {
  return temporary_.empty() ? folder_ : std::filesystem::path(temporary_);
}

std::expected<void, Error> Writer::write(std::string_view bytes) {
  if (fd_ < 0) return failure(EBADF, "cannot write", target_);
  auto written = writeAll(fd_, bytes, shownPath());
  if (!written) discard();
  return written;
}

std::expected<void, Error> Writer::commit() {
  if (fd_ < 0) return failure(EBADF, "cannot write", target_);
  auto done = [&]() -> std::expected<void, Error> {
    if (::fsync(fd_) != 0) return failure(errno, "cannot flush", shownPath());
    if (temporary_.empty()) {
      auto named = nameTemporary(fd_, folder_, target_.filename().string());
      if (!named) return std::unexpected(named.error());
      temporary_ = std::move(*named);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      return failure(errno, "cannot replace", target_);
    }
    temporary_.clear();
    // Closed only now: the lock tells a cleaner that the temporary name is in use. A failing
    // close can be the first report of a lost write (e.g. on network file systems).
    if (::close(std::exchange(fd_, -1)) != 0) return failure(errno, "cannot close", target_);
    return {};
  }();
  if (!done) {
    discard();
    return done;
  }
  return syncDirectory(folder_);
}

std::expected<void, Error> writeAtomically(const std::filesystem::path& path,
                                           std::string_view bytes, const WriteOptions& options) {
  auto writer = Writer::begin(path, options);
  if (!writer) return std::unexpected(writer.error());
  if (auto written = writer->write(bytes); !written) return written;
  return writer->commit();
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
