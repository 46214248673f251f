#include "MacApp/Setup/ProcessTable.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "Foundation/RegularFile.h"
#include "IMECore/Text/Text.h"

namespace torvik::ProcessTable {
namespace {

// A status file is a few dozen short lines.
constexpr uint64_t kMaxStatusBytes = 64 * 1024;

std::optional<pid_t> pidOf(std::string_view name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The real user id: the first number of the "Uid:" line.
std::optional<uid_t> realUid(std::string_view status) {
  for (const auto line : text::splitLinesAtLF(status, /*keepEmpty=*/false)) {
    if (!line.starts_with("Uid:")) continue;
    const auto numbers = text::trimSpacesAndTabs(line.substr(4));
    uid_t uid = 0;
    const auto [end, error] = std::from_chars(numbers.data(), numbers.data() + numbers.size(), uid);
    if (error != std::errc() || end == numbers.data()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<Entry> read(const std::filesystem::path& folder, pid_t pid) {
  platform::RegularFile::ReadOptions options;
  options.maxBytes = kMaxStatusBytes;
  // /proc files report a size of 0, so they are read as streams.
  const auto status = platform::RegularFile::read(folder / "status", options);
  if (!status) return std::nullopt;
  const auto uid = realUid(*status);
  if (!uid) return std::nullopt;
  std::error_code error;
  std::string exe = std::filesystem::read_symlink(folder / "exe", error).string();
  if (error) exe.clear();
  // A program file replaced while the process runs (an upgrade) reads "… (deleted)": the process
  // is still that program.
  constexpr std::string_view kReplaced = " (deleted)";
  if (exe.ends_with(kReplaced)) exe.resize(exe.size() - kReplaced.size());
  return Entry{.pid = pid, .uid = *uid, .exe = std::move(exe)};
}

// A process held by a pidfd: signals reach that process and no later holder of its id.
class ProcessHandle {
 public:
  // pid <= 0 holds nothing.
  explicit ProcessHandle(pid_t pid)
      : fd_(pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1) {}
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  [[nodiscard]] bool signal(int number) const {
    return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<Entry> list(const std::filesystem::path& procRoot) {
  std::vector<Entry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(procRoot, error), end; !error && it != end;
       it.increment(error)) {
    const auto pid = pidOf(it->path().filename().native());
    if (!pid) continue;
    if (auto entry = read(it->path(), *pid)) entries.push_back(std::move(*entry));
  }
  std::ranges::sort(entries, {}, &Entry::pid);
  return entries;
}

std::vector<Entry> matching(const std::vector<Entry>& entries, const std::filesystem::path& program,
                            uid_t uid) {
  std::vector<Entry> result;
  for (const auto& entry : entries) {
    if (entry.uid == uid && !entry.exe.empty() && entry.exe == program) result.push_back(entry);
  }
  return result;
}

int terminate(const std::filesystem::path& program, uid_t uid,
              const std::filesystem::path& procRoot, const Signaller& signaller) {
  if (!program.is_absolute()) return 0;
  int signalled = 0;
  for (const auto& entry : matching(list(procRoot), program, uid)) {
    // The process is held by a descriptor before it is checked again, so the one checked is the
    // one signalled even when its id is reused in between.
    const ProcessHandle handle(signaller ? -1 : entry.pid);
    if (!signaller && !handle.valid()) continue;
    const auto now = read(procRoot / std::to_string(entry.pid), entry.pid);
    if (!now || now->uid != uid || now->exe != program) continue;
    if (signaller ? signaller(entry.pid, SIGTERM) : handle.signal(SIGTERM)) ++signalled;
  }
  return signalled;
}

}  // namespace torvik::ProcessTable
