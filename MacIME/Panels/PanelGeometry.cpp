#include "MacIME/Panels/PanelGeometry.h"

#include <algorithm>

namespace torvik::PanelGeometry {

namespace {

Rect usableArea(const ScreenInfo* screen) {
  return screen ? screen->visibleFrame : kFallbackVisibleFrame;
}

}  // namespace

const ScreenInfo* screenHolding(const Rect& anchor, std::span<const ScreenInfo> screens) {
  for (const ScreenInfo& screen : screens) {
    if (screen.frame.intersects(anchor)) return &screen;
  }
  return screens.empty() ? nullptr : &screens.front();
}

const ScreenInfo* screenOf(const Rect& frame, std::span<const ScreenInfo> screens) {
  const ScreenInfo* best = nullptr;
  double bestArea = 0;
  for (const ScreenInfo& screen : screens) {
    const Rect overlap = screen.frame.intersection(frame);
    const double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      best = &screen;
      bestArea = area;
    }
  }
  if (best) return best;
  return screens.empty() ? nullptr : &screens.front();
}

Rect movedInto(const Rect& frame, const Rect& area) {
  // On a frame larger than the area the left and top edges win, where a panel starts its text.
  double x = std::min(frame.minX(), area.maxX() - frame.width());
  x = std::max(x, area.minX());
  double y = std::max(frame.minY(), area.minY());
  y = std::min(y, area.maxY() - frame.height());
  return {{x, y}, frame.size};
}

Rect placeNextToAnchor(const Rect& anchor, Size size, const AnchorOptions& options,
                       std::span<const ScreenInfo> screens) {
  Rect target = anchor;
  if (!anchor.isFinite()) {
    const Rect primary = usableArea(screens.empty() ? nullptr : &screens.front());
    target = {{primary.midX(), primary.midY()}, {0, 0}};
  }
  const Rect area = usableArea(screenHolding(target, screens));

  double x = std::min(std::max(target.minX() - options.leading, area.minX() + kEdgeMargin),
                      area.maxX() - size.width - kEdgeMargin);
  // A panel wider than the area keeps its left part on the screen.
  x = std::max(x, area.minX());

  const double above = target.maxY() + options.gap;
  const double below = target.minY() - size.height - options.gap;
  double y = 0;
  if (options.preferAbove) {
    y = above + size.height <= area.maxY() ? above : below;
  } else {
    y = below >= area.minY() ? below : above;
  }
  // The caret may be implausible (zero, far away, huge): the panel still stays in the area, its
  // top edge visible when it is taller than the area.
  y = std::min(std::max(y, area.minY()), area.maxY() - size.height);
  return {{x, y}, size};
}

Rect keepMovedFrame(const Rect& current, Size size, std::span<const ScreenInfo> screens) {
  const Rect kept{{current.minX(), current.maxY() - size.height}, size};
  const ScreenInfo* screen = screenOf(current, screens);
  if (!screen) return kept;
  return movedInto(kept, screen->visibleFrame);
}

Rect keptOnScreen(const Rect& frame, std::span<const ScreenInfo> screens) {
  const ScreenInfo* screen = screenOf(frame, screens);
  if (!screen) return frame;
  Rect area = screen->visibleFrame;
  area.origin.x += kEdgeMargin;
  area.size.width = std::max(0.0, area.size.width - 2 * kEdgeMargin);
  return movedInto(frame, area);
}

double rowWidth(double preferred, const Rect& anchor, std::span<const ScreenInfo> screens) {
  const Rect area = usableArea(screenHolding(anchor.isFinite() ? anchor : Rect{}, screens));
  return std::max(preferred, area.width() - 2 * kEdgeMargin);
}

}  // namespace torvik::PanelGeometry
