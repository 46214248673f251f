#pragma once

#include "MacIME/ImageTranslate/ImageWordModel.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The word popup's drawing, 280 points of content inside 6 points of padding on the window
// background (radius 10, a 1-point edge): for a word, the translate card's gloss box with its
// speak button (region speakGloss); for a phrase, the phrase (11 pt, at most 3 lines) over its
// translation (13 pt), "翻译失败，检查一下网络" when it failed, or a spinner and "正在翻译…".
// Sizes are points; main thread.
namespace ImageWordView {

inline constexpr double kContentWidth = 280;
inline constexpr double kPadding = 6;

[[nodiscard]] PanelDrawing draw(const ImageWordModel& model, const TextMeasurer& measurer);

}  // namespace ImageWordView

}  // namespace torvik
