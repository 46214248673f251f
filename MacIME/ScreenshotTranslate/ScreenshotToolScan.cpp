#include "MacIME/ScreenshotTranslate/ScreenshotToolScan.h"

#include <cmath>

namespace torvik::ShotToolScan {

const std::vector<KnownTool>& knownTools() {
  static const std::vector<KnownTool> tools = {
      {"flameshot", {"flameshot", "Flameshot"}},
      {"kde-spectacle", {"spectacle", "Spectacle", "org.kde.spectacle"}},
      {"gnome-screenshot", {"gnome-screenshot", "Gnome-screenshot"}},
      {"xfce4-screenshooter", {"xfce4-screenshooter", "Xfce4-screenshooter"}},
      {"ksnip", {"ksnip", "Ksnip"}},
      {"shutter", {"shutter", "Shutter"}},
      {"screengrab", {"screengrab", "ScreenGrab"}},
      {"slop", {"slop", "Slop"}},
  };
  return tools;
}

std::set<std::string> toolOwners(const std::optional<std::vector<std::string>>& extra) {
  std::set<std::string> owners;
  for (const KnownTool& tool : knownTools()) {
    for (std::string_view name : tool.names) owners.emplace(name);
  }
  if (extra) owners.insert(extra->begin(), extra->end());
  return owners;
}

std::optional<ShotOverlay> shotOverlay(const std::vector<platform::StackedWindow>& windows,
                                       const std::vector<platform::Rect>& screens,
                                       const std::set<std::string>& owners) {
  ShotOverlay overlay;
  for (const platform::StackedWindow& window : windows) {
    // The owner test first: other programs' windows are dropped before anything else is read.
    std::string owner;
    if (owners.contains(window.instance)) {
      owner = window.instance;
    } else if (owners.contains(window.className)) {
      owner = window.className;
    } else {
      continue;
    }
    // A tool's ordinary windows (its settings, its editor) are no overlay.
    if (!window.raised || !window.frame.isFinite()) continue;
    overlay.windowIDs.insert(window.id);
    const platform::Rect& f = window.frame;
    for (const platform::Rect& screen : screens) {
      if (std::abs(f.minX() - screen.minX()) < 4 && std::abs(f.minY() - screen.minY()) < 4 &&
          std::abs(f.width() - screen.width()) < 8 && std::abs(f.height() - screen.height()) < 8) {
        overlay.fullScreen = true;
        overlay.owner = owner;
        overlay.pid = window.pid && *window.pid > 0 && *window.pid <= INT32_MAX
                          ? static_cast<int32_t>(*window.pid)
                          : 0;
        break;
      }
    }
  }
  if (!overlay.fullScreen) return std::nullopt;
  return overlay;
}

}  // namespace torvik::ShotToolScan
