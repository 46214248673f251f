#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torvik::platform {

// Tells of files that appear finished in a few folders: written and closed there, or moved in
// whole (the way tools save atomically). Files that were there before the watch started are
// never reported, and a file still being written is reported only once its writer closes it.
// Backed by inotify; a reader thread waits for the kernel's events.
//
// Threads: `onFile` runs on the reader thread; the owner hops to its own thread. The watch is
// made and destroyed on one thread; destruction waits for the reader thread.
class NewFileWatch {
 public:
  struct Options {
    // The folders to watch. One that does not exist yet is watched from when it is made (a tool's
    // first screenshot may make the pictures folder itself).
    std::vector<std::filesystem::path> folders{};
    // Sub-folder names of the watched folders that are watched too once they are created (the
    // pictures folder's "Screenshots", made by the first screenshot a tool saves).
    std::vector<std::string> followSubfolders{};
  };

  // One event as the kernel packs it: the watch it belongs to, its mask and the file's name
  // (empty for an event on the watched folder itself).
  struct RawEvent {
    int watch = 0;
    uint32_t mask = 0;
    std::string name{};
    friend bool operator==(const RawEvent&, const RawEvent&) = default;
  };

  virtual ~NewFileWatch() = default;

  // A watch of the folders; null when inotify is unavailable or neither a folder nor, for a
  // missing one, the nearest folder above it could be watched.
  [[nodiscard]] static std::unique_ptr<NewFileWatch> open(
      Options options, std::function<void(const std::filesystem::path&)> onFile);

  // The events of one read from an inotify descriptor, in order. A truncated record at the end
  // and names that run past their record are dropped; a name stops at its first NUL. Pure.
  [[nodiscard]] static std::vector<RawEvent> parseEvents(std::span<const std::byte> bytes);

  // The folders being watched now (a followed sub-folder joins when it appears). Any thread.
  [[nodiscard]] virtual std::vector<std::filesystem::path> watchedFolders() const = 0;
};

}  // namespace torvik::platform
