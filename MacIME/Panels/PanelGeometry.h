#pragma once

#include <span>

#include "MacIME/Panels/DesktopGeometry.h"

namespace torvik {

// Where the floating panels go on the desktop. Every rectangle here is in y-up desktop points
// (Foundation/Geometry.h); `screens` lists the attached screens with the primary one first, as
// platform::screens() gives them. Pure functions.
namespace PanelGeometry {

// The usable area assumed when no screen is known at all.
inline constexpr Rect kFallbackVisibleFrame{{0, 0}, {1440, 900}};
// The margin a placed panel keeps inside the usable area, left and right.
inline constexpr double kEdgeMargin = 4;

// The screen that holds an anchor: the first whose frame intersects it, else the primary screen;
// null without screens.
[[nodiscard]] const ScreenInfo* screenHolding(const Rect& anchor,
                                              std::span<const ScreenInfo> screens);

// The screen a window frame is on: the one it overlaps most, else the primary screen; null
// without screens.
[[nodiscard]] const ScreenInfo* screenOf(const Rect& frame, std::span<const ScreenInfo> screens);

// How a panel sits next to its anchor: `gap` points from it, over it when `preferAbove` and
// there is room, its left edge `leading` points left of the anchor's.
struct AnchorOptions {
  double gap = 6;
  bool preferAbove = false;
  double leading = 0;
};

// The frame of a panel of `size` placed next to `anchor` (a caret, selection or field rectangle)
// on the screen that holds the anchor, within that screen's usable area:
// - horizontally at the anchor's left edge minus `leading`, kept 4 points inside the area; a
//   panel wider than the area starts at its left edge;
// - vertically under the anchor (over it with preferAbove when it fits below the area's top;
//   without preferAbove, over it when there is no room below); then moved into the area, so it
//   never leaves the screen whatever the anchor. An anchor with a non-finite coordinate is taken
//   as a point at the middle of the primary screen's area.
[[nodiscard]] Rect placeNextToAnchor(const Rect& anchor, Size size, const AnchorOptions& options,
                                     std::span<const ScreenInfo> screens);

// The frame of a panel that the user moved, given new content of `size`: its top-left corner
// stays, and the frame is moved into the usable area of the screen it is on (no margin). Without
// screens the top-left position is kept unclamped.
[[nodiscard]] Rect keepMovedFrame(const Rect& current, Size size,
                                  std::span<const ScreenInfo> screens);

// `frame` moved (not resized) into `area`: its left and top edges win when it is larger.
[[nodiscard]] Rect movedInto(const Rect& frame, const Rect& area);

// A shown panel whose content changed size around its top-left corner, moved back into the usable
// area of the screen it is on, 4 points inside its left and right edges: a bar near the right
// edge that grows moves left instead of running off the screen. Unchanged without screens.
[[nodiscard]] Rect keptOnScreen(const Rect& frame, std::span<const ScreenInfo> screens);

// The width a row of content next to `anchor` may take: `preferred`, or more, up to the usable
// width of the anchor's screen less the 4-point margins, so that what the user asked to see in
// one row fits whenever the screen has room. Never less than `preferred`.
[[nodiscard]] double rowWidth(double preferred, const Rect& anchor,
                              std::span<const ScreenInfo> screens);

}  // namespace PanelGeometry

}  // namespace torvik
