#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace torvik::platform::AtomicFile {

// Why a file operation failed: the errno value and a message naming the step and the path.
struct Error {
  int code = 0;
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

// How writeAtomically creates the file. The defaults are those of a user file.
struct WriteOptions {
  // The new file's mode, exact whatever the umask (resource writers use 0644).
  mode_t mode = 0600;
  // Create missing parent folders with mode 0700; when false, a missing folder fails with ENOENT.
  bool createFolders = true;
  // When `path` is a symbolic link, replace the file it names (links followed to the end) and
  // keep the link; when false the link itself is replaced.
  bool followSymlink = false;
};

// Replaces the file at `path` with `bytes`, so that a reader sees either the old file or the
// whole new one, also after a crash. Missing parent folders are created unless the options say
// otherwise; the data goes to a new temporary file in the same folder, is flushed to disk, and is
// renamed over `path`, after which the folder is flushed too. The temporary file has no name
// until it is complete where the file system allows (Linux O_TMPFILE), and is locked while it has
// one, so that the temporary files of writers that died (killed mid-write) are recognised and
// removed by the next write of the same path; a live writer's are never touched. The result has
// `options.mode` whatever the old file had; a symbolic link at `path` is replaced unless the
// options say to follow it. On any failure the temporary file is removed and the old file, if
// any, is untouched. Blocking; safe from any thread and process (writers of the same path: the
// last rename wins).
[[nodiscard]] std::expected<void, Error> writeAtomically(const std::filesystem::path& path,
                                                         std::string_view bytes,
                                                         const WriteOptions& options = {});

// A file written in pieces that replaces its path only when committed, with the guarantees of
// writeAtomically (which is begin, one write and commit). Until the commit the data lives in a
// temporary file in the target's folder; a writer destroyed (or failed) before its commit removes
// it and leaves the old file untouched. Not copyable; one thread at a time.
class Writer {
 public:
  // Prepares the temporary file for `path` as writeAtomically does.
  [[nodiscard]] static std::expected<Writer, Error> begin(const std::filesystem::path& path,
                                                          const WriteOptions& options = {});
  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&& other) noexcept;
  ~Writer();

  // Appends bytes. After a failure the writer is spent: the temporary file is gone.
  [[nodiscard]] std::expected<void, Error> write(std::string_view bytes);
  // Flushes the data, renames it over the path and flushes the folder. Once only.
  [[nodiscard]] std::expected<void, Error> commit();

 private:
  Writer() = default;
  void discard();
  [[nodiscard]] std::filesystem::path shownPath() const;

  std::filesystem::path target_;
  std::filesystem::path folder_;
  std::string temporary_;  // the temporary file's name while it has one
  int fd_ = -1;
};

// Renames `path` to `newPath` only when nothing exists at `newPath`: an existing file there is
// never replaced, and that case fails with EEXIST. Both must be on the same file system. Meant
// for keeping a file that could not be read, before a new one is written in its place.
[[nodiscard]] std::expected<void, Error> moveAside(const std::filesystem::path& path,
                                                   const std::filesystem::path& newPath);

// Makes sure `path` is a folder, creating it and any missing parents with the given mode
// (exactly that mode, whatever the umask). Existing folders keep their mode. Fails with ENOTDIR
// when something on the way is not a folder.
[[nodiscard]] std::expected<void, Error> ensureDirectory(const std::filesystem::path& path,
                                                         mode_t mode = 0700);

}  // namespace torvik::platform::AtomicFile
