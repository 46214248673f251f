#include "MacIME/ScreenContext/WindowChoice.h"

#include <vector>

namespace torvik::WindowChoice {

bool qualifies(const platform::ListedWindow& window, int64_t ownPid) {
  return window.pid.has_value() && *window.pid != ownPid && window.layer == 0 &&
         window.frame.width() > kMinimumWidth && window.frame.height() > kMinimumHeight;
}

std::optional<size_t> choose(std::span<const platform::ListedWindow> windows, int64_t ownPid,
                             std::optional<int64_t> frontPid,
                             std::optional<platform::Point> mouse) {
  std::vector<size_t> candidates;
  std::vector<size_t> front;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!qualifies(windows[i], ownPid)) continue;
    candidates.push_back(i);
    if (frontPid && windows[i].pid == frontPid) front.push_back(i);
  }
  const std::vector<size_t>& pool = front.empty() ? candidates : front;
  if (pool.empty()) return std::nullopt;
  if (mouse) {
    for (size_t i : pool) {
      if (windows[i].frame.contains(*mouse)) return i;
    }
  }
  size_t best = pool.front();
  for (size_t i : pool) {
    const auto area = [&](size_t n) { return windows[n].frame.width() * windows[n].frame.height(); };
    if (area(i) > area(best)) best = i;
  }
  return best;
}

}  // namespace torvik::WindowChoice
