#pragma once

#include <sys/types.h>

namespace torvik::platform::ReturnFocus {

// Asks the window manager (EWMH _NET_ACTIVE_WINDOW) to activate a top-level window of process
// `pid`, best effort. Only a window whose _NET_WM_PID is `pid` and whose process belongs to this
// user (the owner of /proc/<pid>) is ever activated. False when there is no X display, no such
// window, or the process is another user's. Main thread.
bool activate(pid_t pid);

// Whether process `pid` runs as this program's user. Any thread.
[[nodiscard]] bool sameUser(pid_t pid);

}  // namespace torvik::platform::ReturnFocus
