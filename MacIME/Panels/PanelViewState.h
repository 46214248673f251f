#pragma once

#include <algorithm>
#include <vector>

#include "MacIME/Panels/PanelDrawing.h"

namespace torvik {

// The view-local state that the window layer keeps for the card and reply views and hands to
// their layouts: which hoverable regions the pointer is over (all of them, the strip under a
// button included) and how far the view's one sideways-scrolling strip is scrolled, in points.
struct PanelViewState {
  std::vector<RegionKey> hovered{};
  double scroll = 0;

  [[nodiscard]] bool isHovered(const RegionKey& key) const {
    return std::find(hovered.begin(), hovered.end(), key) != hovered.end();
  }
  friend bool operator==(const PanelViewState&, const PanelViewState&) = default;
};

}  // namespace torvik
