#pragma once

#include <memory>
#include <span>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelImage.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The enlarged chat screenshot: where it goes on the desktop and its drawing. Frames are y-up
// desktop points; `screens` lists the attached screens with the primary one first. Pure
// functions, except that draw() reads the interface language.
namespace ImageZoomView {

// The enlargement of a picture of `image` points shown in the usable area `visible`: at most 1.5,
// and small enough that the picture takes at most 85 % of the area's width and of its height.
// 0 for an empty picture.
[[nodiscard]] double scale(Size image, const Rect& visible);

// The screen that shows the picture: the first whose frame contains the pointer, else the
// primary screen; null without screens.
[[nodiscard]] const ScreenInfo* screenAt(Point pointer, std::span<const ScreenInfo> screens);

// A capture of the desktop as the picture of what it showed: the window system hands over one
// pixel per device pixel, so its pixel ratio is the scale of the screen under the pointer (the
// screen that shows it enlarged; 1 without screens). Null for a null capture.
[[nodiscard]] std::shared_ptr<const PanelImage> asShownOnScreen(
    std::shared_ptr<const PanelImage> capture, Point pointer, std::span<const ScreenInfo> screens);

// The panel's frame: the picture at scale() centred in the usable area of screenAt() (the
// usable area (0, 0, 1440, 900) without screens).
[[nodiscard]] Rect frame(Size image, Point pointer, std::span<const ScreenInfo> screens);

// The view at `size`: the picture stretched to it with corners of radius 10, a faint outline,
// and the close mark (a white cross on a dark circle) 10 points inside the top-right corner.
// The whole view is one close region. `measurer` is borrowed for the call.
[[nodiscard]] PanelDrawing draw(std::shared_ptr<const PanelImage> image, Size size,
                                const TextMeasurer& measurer);

}  // namespace ImageZoomView

}  // namespace torvik
