#pragma once

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The "帮我回复" bubble: a green pill with the two-bubbles symbol and the text, in a transparent
// 3-point margin. Regions: tap (the pill) over surface (the pill, the drag handle). Main thread.
namespace ReplyBubbleView {

[[nodiscard]] PanelDrawing draw(const TextMeasurer& measurer);

}  // namespace ReplyBubbleView

}  // namespace torvik
