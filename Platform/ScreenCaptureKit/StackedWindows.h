#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Geometry.h"

namespace torvik::platform {

// One top-level window as the X server stacks it, override-redirect windows (which no window
// manager lists) included. The frame is in root-window pixels, origin at the top left.
struct StackedWindow {
  uint64_t id = 0;
  std::string instance{};        // WM_CLASS, first part ("" when the window names none)
  std::string className{};       // WM_CLASS, second part
  std::optional<int64_t> pid{};  // _NET_WM_PID
  Rect frame{};
  bool overrideRedirect = false;
  // Kept above ordinary windows: override-redirect, or _NET_WM_STATE_ABOVE or _FULLSCREEN.
  bool raised = false;
  friend bool operator==(const StackedWindow&, const StackedWindow&) = default;
};

// The two parts of a WM_CLASS property's bytes: two strings each ended by a NUL. A missing NUL
// ends the part at the end of the bytes; a missing second part is "". Any bytes. Pure.
[[nodiscard]] std::pair<std::string, std::string> parseWmClass(std::string_view bytes);

// The root window's shown children, front to back (XQueryTree's order reversed), each with the
// WM_CLASS and _NET_WM_PID of itself or, for a window manager's frame, of the client inside it.
// A window that goes away while it is being read is left out.
//
// Threads: the thread that uses it; one xcb connection of its own.
class StackedWindows {
 public:
  virtual ~StackedWindows() = default;
  [[nodiscard]] virtual std::expected<std::vector<StackedWindow>, std::string> windows() = 0;
  // The pointer in root-window pixels and whether the left button is down; none when the
  // pointer is on another screen of the display or the server does not answer.
  struct Pointer {
    Point location{};
    bool leftDown = false;
  };
  [[nodiscard]] virtual std::optional<Pointer> pointer() = 0;
  // Whether another client holds the keyboard grabbed now (a grab of ours is released at once).
  [[nodiscard]] virtual bool keyboardGrabbed() = 0;

  // Over the display `display` (null: $DISPLAY); null when it cannot connect.
  [[nodiscard]] static std::unique_ptr<StackedWindows> openX11(const char* display = nullptr);
};

}  // namespace torvik::platform
