#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "Foundation/Logger.h"

// The one reader of the files a user (or another program) can put anything at: the user's own
// files in the support and settings folders, hand-off files, configuration. Such a path may hold
// a FIFO, a device or a socket instead of a file; opening a FIFO for reading waits for a writer,
// and reading a device may never end. This reader refuses all of them without waiting.
namespace torvik::platform::RegularFile {

// Why a read failed. `code` is an errno value: ENOENT or ENOTDIR when nothing is at the path,
// EISDIR for a folder, EINVAL for a FIFO, socket or device, EFBIG for a file larger than the
// bound, ELOOP for a refused link, else the errno of the failed open or read (EACCES, EIO …).
struct Error {
  int code = 0;
  std::string reason;  // for a log line, e.g. "a FIFO, not a regular file"; never the path

  // Nothing is at the path.
  [[nodiscard]] bool missing() const;
  // Something is at the path that no regular file within the bound could be: a folder, a FIFO,
  // socket or device, or a file past the bound. Other failures (permissions, a link loop, I/O
  // errors) leave open whether the file is fine and only out of reach for now.
  [[nodiscard]] bool notAFile() const;

  friend bool operator==(const Error&, const Error&) = default;
};

struct ReadOptions {
  // The most bytes read. A larger file (also one that grows past it while being read) fails
  // with EFBIG, unless `prefix` is set.
  uint64_t maxBytes = uint64_t{16} << 20;
  // Gives the first `maxBytes` bytes of a larger file instead of failing.
  bool prefix = false;
  // Follows a symbolic link at the path (the file it names must be regular); when false a link
  // fails with ELOOP.
  bool followSymlink = true;
  // When set, every failure but a missing file is logged here in one error line that names
  // `what`, the path (as a private value) and the reason. Left null by callers that log the
  // failure themselves, with what they did about it.
  const Logger* log = nullptr;
  std::string_view what = "a file";
};

// The bytes of the regular file at `path`. Anything else at the path is refused before it is
// opened (by its status) and again after (by the opened file's status, in case it was swapped
// meanwhile); the open itself never waits (O_NONBLOCK), is close-on-exec and never takes a
// terminal. `opened`, when given, receives the status of the file that was read. Blocking only
// on the file system itself; safe from any thread.
[[nodiscard]] std::expected<std::string, Error> read(const std::filesystem::path& path,
                                                     const ReadOptions& options = {},
                                                     struct stat* opened = nullptr);

}  // namespace torvik::platform::RegularFile
