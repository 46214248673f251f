#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.h"
#include "ScreenCaptureKit/StackedWindows.h"

namespace torvik {

// Another program's screenshot overlay found in the window list.
struct ShotOverlay {
  bool fullScreen = false;   // a window of a known tool covers a whole screen
  bool systemPanel = false;  // the system's own screenshot tool: none on this desktop
  std::optional<platform::Rect> systemRect{};  // its selection rectangle: never on this desktop
  std::string owner{};             // the WM_CLASS part that named the screen-sized window's tool
  int32_t pid = 0;                 // that window's _NET_WM_PID; 0 when it gives none
  std::set<uint64_t> windowIDs{};  // every window of a known tool that passed the tests
  friend bool operator==(const ShotOverlay&, const ShotOverlay&) = default;
};

// Finding other screenshot tools' overlays. Pure, any thread.
namespace ShotToolScan {

// One screenshot tool Debian ships, by the WM_CLASS names of its windows.
struct KnownTool {
  std::string_view package;
  std::vector<std::string_view> names;
};
// flameshot, kde-spectacle, gnome-screenshot, xfce4-screenshooter, ksnip, shutter, screengrab,
// and slop (the selection of maim and of scripts around it). scrot's own selection draws on the
// root window and leaves no window to find.
[[nodiscard]] const std::vector<KnownTool>& knownTools();

// The names treated as tools: every known tool's names and `extra` (the setting
// "screenshotToolNames"). Compared exactly, case and all.
[[nodiscard]] std::set<std::string> toolOwners(
    const std::optional<std::vector<std::string>>& extra);

// The overlay in `windows` (front to back): a window of a tool in `owners` (by either part of its
// WM_CLASS) that is kept above ordinary windows, covering one of `screens` (its left and top edges
// within 4 pixels, its width and height within 8). Frames and screens are root-window pixels.
// Several screen-sized windows: the owner and pid of the one furthest back. None when no
// screen-sized tool window is shown.
[[nodiscard]] std::optional<ShotOverlay> shotOverlay(
    const std::vector<platform::StackedWindow>& windows, const std::vector<platform::Rect>& screens,
    const std::set<std::string>& owners);

// The system tool's last selection: no tool on this desktop keeps one where others can read it,
// so there is none.
[[nodiscard]] inline std::optional<platform::Rect> systemLastSelection() { return std::nullopt; }

}  // namespace ShotToolScan
}  // namespace torvik
