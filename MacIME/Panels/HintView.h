#pragma once

#include <span>
#include <string>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The short self-closing hint (a mode switch, a menu action): one centred line of semibold text
// on the window background at 0.92 opacity with corners of radius 8, shown 6 points under a
// rectangle. Pure layout and placement; the window layer shows it (HintPanel).
namespace HintView {

// The drawing: width = max(text width + 24, 64), height = line height + 12, the text centred in
// the band from y = 6 to height - 6. A text with line breaks is drawn as centred lines 2 points
// apart, measured by its widest line.
[[nodiscard]] PanelDrawing draw(const std::string& text, double fontSize,
                                const TextMeasurer& measurer);

// The frame of a hint of `size` under `below` (y-up desktop points): its left edge at the
// rectangle's, its top edge 6 points under it, moved into the usable area of the screen that
// holds the rectangle so that a hint at the bottom of a screen stays visible.
[[nodiscard]] Rect frame(const Rect& below, Size size, std::span<const ScreenInfo> screens);

}  // namespace HintView

}  // namespace torvik
