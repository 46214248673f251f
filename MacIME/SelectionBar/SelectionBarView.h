#pragma once

#include <optional>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The selection bar: a pill of the accent colour with white buttons in a row, thin dividers
// between them: 翻译 (bold), 回复, 总结, 问 AI, the speaker (only while the model can speak) and
// 复制. Pure layout; SelectionBarWidget paints it.
namespace SelectionBarView {

// Which button a region of the drawing is: the region's key is RegionAction::tap with this as
// its index.
enum class Button { translate = 0, reply, summary, ask, speak, copy };

// Text buttons: 12-point titles (bold for translate, semibold for the rest) inset 9 points left
// and right and 5 above and below; the speaker: an 11-point symbol inset 8 and 5. Dividers are 14
// points high, 1 wide; the row is inset 4 points left and right, its height the tallest button's,
// and the pill's radius half of it. The hovered button gets a faint white highlight. Titles and
// tooltips go through the interface language.
[[nodiscard]] PanelDrawing draw(bool canSpeak, const TextMeasurer& measurer,
                                const std::optional<RegionKey>& hovered = std::nullopt);

}  // namespace SelectionBarView

}  // namespace torvik
