#pragma once

#include <optional>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The screenshot bar: a pill of the accent colour holding, left to right, a camera viewfinder
// (an hourglass while busy), 翻译 (bold), 整图翻译, 提取文字, 总结, 问 AI and a close cross, thin
// dividers between the buttons. Pure layout; ScreenshotBarWidget paints it.
namespace ScreenshotBarView {

// Which button a region of the drawing is: the region's key is RegionAction::tap with this as
// its index.
enum class Button { translate = 0, image, extract, summary, ask, close };

// Text buttons: 12-point titles (bold for translate, semibold for the rest) inset 9 points left
// and right and 5 above and below; the leading symbol: 11 points, 10 before it and 2 after; the
// close cross: 9 points bold, inset 8 and 6. Dividers are 14 points high, 1 wide; the row is
// inset 2 points left and right, its height the tallest item's, and the pill's radius half of it.
// The hovered button gets a faint white highlight. Titles and tooltips go through the interface
// language.
[[nodiscard]] PanelDrawing draw(bool busy, const TextMeasurer& measurer,
                                const std::optional<RegionKey>& hovered = std::nullopt);

}  // namespace ScreenshotBarView

}  // namespace torvik
