#pragma once

#include <cstdint>
#include <string>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelViewState.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The collapsed strip of the reply panel: a pill with the sparkles badge, what the reply is at
// (a spinner with the thinking text or the partial draft, a hint, or the filled or offered
// suggestion with a counter and step controls), a divider, and the expand and close buttons.
// Regions: pick (index: the shown suggestion) or collapse (row 1, index 0) on the suggestion's
// text, step (index -1 or 1), collapse (index 0: expand), close, spinner, and surface (the whole
// strip, hoverable: its border darkens under the pointer). Main thread.
namespace ReplyMiniView {

// The index of the suggestion the strip is about: the filled one, else the shown one.
[[nodiscard]] int64_t currentIndex(const ReplyModel& model);
// The counter "n/count", n being the current index + 1 but at most count (and at least 0).
[[nodiscard]] std::string counter(const ReplyModel& model);

[[nodiscard]] PanelDrawing draw(const ReplyModel& model, const TextMeasurer& measurer,
                                const PanelViewState& state = {});

}  // namespace ReplyMiniView

}  // namespace torvik
