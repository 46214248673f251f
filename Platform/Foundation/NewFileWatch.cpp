#include "Foundation/NewFileWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Foundation/FileDescriptor.h"

namespace torvik::platform {
namespace {

constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr uint32_t kFolderEvents = kFileEvents | IN_CREATE | IN_ONLYDIR;
// On a folder above one that does not exist yet, only its sub-folders' arrival matters. Added to
// whatever the folder is already watched for, since the kernel keeps one watch per folder.
constexpr uint32_t kAncestorEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

class InotifyWatch final : public NewFileWatch {
 public:
  InotifyWatch(FileDescriptor inotify, FileDescriptor wake, Options options,
               std::function<void(const std::filesystem::path&)> onFile)
      : inotify_(std::move(inotify)),
        wake_(std::move(wake)),
        follow_(std::move(options.followSubfolders)),
        onFile_(std::move(onFile)) {
    for (const auto& folder : options.folders) approach(folder);
  }

  ~InotifyWatch() override {
    const uint64_t one = 1;
    static_cast<void>(::write(wake_.get(), &one, sizeof one));
    if (reader_.joinable()) reader_.join();
  }

  [[nodiscard]] bool any() const {
    std::lock_guard lock(mutex_);
    return !watches_.empty();
  }

  void start() {
    reader_ = std::thread([this] { run(); });
  }

  [[nodiscard]] std::vector<std::filesystem::path> watchedFolders() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> folders;
    for (const auto& [watch, watched] : watches_) {
      if (watched.files) folders.push_back(watched.folder);
    }
    std::ranges::sort(folders);
    return folders;
  }

 private:
  struct Watched {
    std::filesystem::path folder;
    bool files = false;  // its files are reported; otherwise it only leads to a waited-for folder
  };

  void add(const std::filesystem::path& folder) {
    const int watch = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderEvents);
    if (watch < 0) return;
    std::lock_guard lock(mutex_);
    watches_[watch] = {folder, true};
  }

  // Watches `folder` when it exists. A folder that does not exist yet (a pictures folder no tool
  // has made so far) is waited for: the nearest folder above it that exists is watched for new
  // sub-folders, one level at a time down to it.
  void approach(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
      add(folder);
      return;
    }
    std::filesystem::path above = folder.parent_path();
    while (!above.empty() && !std::filesystem::exists(above, error)) {
      if (above == above.parent_path()) return;
      above = above.parent_path();
    }
    if (above.empty()) return;
    const int watch = ::inotify_add_watch(inotify_.get(), above.c_str(), kAncestorEvents);
    if (watch < 0) return;
    if (std::ranges::find(waiting_, folder) == waiting_.end()) waiting_.push_back(folder);
    std::lock_guard lock(mutex_);
    watches_.try_emplace(watch, Watched{above, false});
  }

  // A sub-folder appeared in `parent`: the waited-for folders at or below it are approached again
  // (it may already hold the next level, made before this watch could see it).
  void folderAppeared(const std::filesystem::path& parent, const std::string& name) {
    const std::filesystem::path path = parent / name;
    std::vector<std::filesystem::path> below;
    std::erase_if(waiting_, [&](const std::filesystem::path& folder) {
      const auto [end, rest] = std::ranges::mismatch(path, folder);
      if (end != path.end()) return false;
      below.push_back(folder);
      return true;
    });
    for (const auto& folder : below) approach(folder);
  }

  void run() {
    // Aligned for the kernel's records; large enough for many events per read.
    alignas(inotify_event) std::array<std::byte, 16 * 1024> buffer{};
    for (;;) {
      std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) {
        if (fds[0].revents != 0) return;
        continue;
      }
      const ssize_t n = ::read(inotify_.get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return;
      }
      for (const RawEvent& event :
           parseEvents(std::span<const std::byte>(buffer.data(), static_cast<size_t>(n)))) {
        handle(event);
      }
    }
  }

  void handle(const RawEvent& event) {
    if (event.name.empty() || event.name.find('/') != std::string::npos) return;
    Watched watched;
    {
      std::lock_guard lock(mutex_);
      const auto found = watches_.find(event.watch);
      if (found == watches_.end()) return;
      watched = found->second;
    }
    const std::filesystem::path path = watched.folder / event.name;
    if ((event.mask & IN_ISDIR) != 0) {
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) == 0) return;
      if (watched.files && std::ranges::find(follow_, event.name) != follow_.end()) add(path);
      if (!waiting_.empty()) folderAppeared(watched.folder, event.name);
      return;
    }
    if (watched.files && (event.mask & kFileEvents) != 0) onFile_(path);
  }

  FileDescriptor inotify_;
  FileDescriptor wake_;
  std::vector<std::string> follow_;
  std::function<void(const std::filesystem::path&)> onFile_;
  mutable std::mutex mutex_;
  std::map<int, Watched> watches_;
  // Asked-for folders that do not exist yet. Read and changed by the constructor, then by the
  // reader thread alone.
  std::vector<std::filesystem::path> waiting_;
  std::thread reader_;
};

}  // namespace

std::vector<NewFileWatch::RawEvent> NewFileWatch::parseEvents(std::span<const std::byte> bytes) {
  std::vector<RawEvent> events;
  constexpr size_t kHeader = sizeof(inotify_event);
  size_t at = 0;
  while (bytes.size() - at >= kHeader) {
    inotify_event header{};
    std::memcpy(&header, bytes.data() + at, kHeader);
    at += kHeader;
    if (header.len > bytes.size() - at) break;
    const char* name = reinterpret_cast<const char*>(bytes.data() + at);
    const size_t length = ::strnlen(name, header.len);
    events.push_back({.watch = header.wd, .mask = header.mask, .name = std::string(name, length)});
    at += header.len;
  }
  return events;
}

std::unique_ptr<NewFileWatch> NewFileWatch::open(
    Options options, std::function<void(const std::filesystem::path&)> onFile) {
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return nullptr;
  FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return nullptr;
  auto watch = std::make_unique<InotifyWatch>(std::move(inotify), std::move(wake),
                                              std::move(options), std::move(onFile));
  if (!watch->any()) return nullptr;
  watch->start();
  return watch;
}

}  // namespace torvik::platform
