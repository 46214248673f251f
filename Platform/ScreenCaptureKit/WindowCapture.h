#pragma once

#include <QImage>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"

namespace torvik::platform {

// One window on screen as the window list shows it. Unlike the rest of the portable code, the
// frame is in the desktop's own coordinates: pixels of the root window, origin at the top left.
struct ListedWindow {
  uint64_t id = 0;
  // The process that owns the window (_NET_WM_PID); none when the window does not say.
  std::optional<int64_t> pid{};
  Rect frame{};
  // 0 for an ordinary application window (normal or dialog); 1 for anything kept in another
  // layer (docks, desktops, menus, tooltips, utility panels, windows the manager does not manage).
  int64_t layer = 0;

  friend bool operator==(const ListedWindow&, const ListedWindow&) = default;
};

struct WindowListing {
  std::vector<ListedWindow> windows{};  // front to back; only windows that are shown
  std::optional<int64_t> frontPid{};    // the process of the active window, when there is one
};

// The desktop's windows and their pixels, for capturing a chat window. On X11: the window
// manager's stacking list (else the root window's children), _NET_WM_PID and _NET_ACTIVE_WINDOW;
// pixels from the compositor's copy of the window when a compositor runs, which leaves windows
// lying over it out, else from the screen inside the window's rectangle.
//
// Threads: any; one connection serves all.
class WindowCapture {
 public:
  virtual ~WindowCapture() = default;

  [[nodiscard]] virtual std::expected<WindowListing, std::string> listWindows() = 0;
  // The window's pixels, one per pixel of its frame as listed (the part on screen).
  [[nodiscard]] virtual std::expected<QImage, std::string> grab(const ListedWindow& window) = 0;
  // The pointer in the coordinates of the frames; none when it cannot be asked.
  [[nodiscard]] virtual std::optional<Point> mouseLocation() = 0;

  // A capture over the X display named `display` (null: $DISPLAY); null when it cannot connect.
  [[nodiscard]] static std::unique_ptr<WindowCapture> openX11(const char* display = nullptr);

  // The process's capture: the one set, else one opened on $DISPLAY on first use (null when
  // there is no display, and asked again next time).
  [[nodiscard]] static std::shared_ptr<WindowCapture> shared();
  static void setShared(std::shared_ptr<WindowCapture> capture);
};

}  // namespace torvik::platform
