#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace torvik {

// The processes of the machine as /proc shows them, and the one way the app ends another
// program: by its program file, never by its name.
//
// Threads: any; nothing is shared.
namespace ProcessTable {

// One process: its id, real user id and program file (the target of /proc/PID/exe; empty when
// that cannot be read, as for another user's process or a kernel thread).
struct Entry {
  pid_t pid = 0;
  uid_t uid = 0;
  std::filesystem::path exe;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Every process listed under `procRoot` (normally "/proc"), in ascending id order: the numeric
// folders whose "status" file has a "Uid:" line. A folder that vanishes while it is read is
// skipped. Blocking for the reads; a few milliseconds on a desktop.
[[nodiscard]] std::vector<Entry> list(const std::filesystem::path& procRoot = "/proc");

// The processes of `entries` that run as `uid` with exactly the program file `program`.
[[nodiscard]] std::vector<Entry> matching(const std::vector<Entry>& entries,
                                          const std::filesystem::path& program, uid_t uid);

// How a signal is sent; by default through a pidfd held since before the last check.
using Signaller = std::function<bool(pid_t pid, int signal)>;

// Asks every process of this user (`uid`) whose program file is exactly `program` to quit
// (SIGTERM); processes of another user or another program file are never signalled, whatever
// their name. Each process is first held by a pidfd, then its /proc entry under `procRoot` is
// read again, and the signal goes through that pidfd: a process id reused in the meantime by
// another program is left alone. Returns how many were signalled. `program` must be absolute; a
// relative one signals nothing.
int terminate(const std::filesystem::path& program, uid_t uid,
              const std::filesystem::path& procRoot = "/proc", const Signaller& signaller = {});

}  // namespace ProcessTable

}  // namespace torvik
