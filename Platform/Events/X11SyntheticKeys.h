#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::platform {

// Keys typed into the desktop's focused window through the XTest extension, and what is known
// of that window: its process (_NET_WM_PID) and its WM_CLASS. XTest types into whatever window
// has the focus, so a caller checks whose window that is right before each key.
//
// Threads: the thread that opened it (the program's main thread); one connection of its own.
class X11SyntheticKeys {
 public:
  // The application shortcuts are the Control chords every toolkit on X11 uses; `find` is
  // Control-F and `quickSwitch` Control-K (the chat applications' search and jump boxes);
  // shiftLeft extends the selection by one character to the left, right drops it at its right end.
  enum class Key {
    selectAll,
    paste,
    backspace,
    find,
    quickSwitch,
    returnKey,
    escape,
    copy,
    shiftLeft,
    right
  };

  // Null when the display cannot be opened or has no XTest.
  [[nodiscard]] static std::unique_ptr<X11SyntheticKeys> open(const char* display = nullptr);
  ~X11SyntheticKeys();
  X11SyntheticKeys(const X11SyntheticKeys&) = delete;
  X11SyntheticKeys& operator=(const X11SyntheticKeys&) = delete;

  struct ActiveWindow {
    unsigned long window = 0;
    std::optional<pid_t> pid;
    std::string instance;   // WM_CLASS, first part
    std::string className;  // WM_CLASS, second part
  };
  // The window the user types in: _NET_ACTIVE_WINDOW where a window manager keeps it, else the
  // focus window; of that window or the nearest ancestor that says, its process and class. None
  // when no window has the focus.
  [[nodiscard]] std::optional<ActiveWindow> activeWindow();

  // Presses and releases `key` (with Control for the shortcuts) in the focused window; false
  // when the server refused an event.
  bool post(Key key);

 private:
  struct Connection;
  explicit X11SyntheticKeys(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

// Whether a window of this WM_CLASS is a terminal emulator, where Control-V, Control-A or
// Control-C mean something to the program running inside (Control-C interrupts it). Compared
// without case. Pure.
[[nodiscard]] bool isTerminalWindowClass(std::string_view instance, std::string_view className);

// The names a process goes by, from its /proc files: its "comm", the file name of its "exe"
// link, and the file names of the first two words of its "cmdline" (NUL-separated; the second
// for a script run by an interpreter). Names that are empty or not valid UTF-8 are left out.
// Pure; any thread.
[[nodiscard]] std::vector<std::string> processNames(std::string_view comm, std::string_view exe,
                                                    std::string_view cmdline);

// The name process `pid` goes by first (its "comm"); empty when it cannot be read.
[[nodiscard]] std::string processName(pid_t pid);

// Whether process `pid` goes by `program` (processNames of its /proc files).
[[nodiscard]] bool processRuns(pid_t pid, std::string_view program);

}  // namespace torvik::platform
