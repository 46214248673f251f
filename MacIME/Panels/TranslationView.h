#pragma once

#include <string_view>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelViewState.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {

// The sentence-translation card's drawing: while loading, a small spinner in a frosted rounded
// rectangle; otherwise the card with the translation (or the failure message), the optional
// line on how to switch sentence translation off, and the speak (result only), disable and close
// buttons, in a frosted rounded rectangle that a drag moves.
//
// Regions: copy (the translated text), speak, disable, close; surface (the whole card, the drag
// handle and its tooltip); spinner (index: its size in points) while loading. Sizes are points.
// Main thread (text measurement and interface texts).
namespace TranslationView {

inline constexpr double kTextSize = 13;
inline constexpr double kMaxTextWidth = 420;
inline constexpr int kMaxLines = 10;

// The width of the translation's frame: the text measured on one line at 13 points, rounded up
// to a whole point, plus 2, at most 420. A short translation gets a card exactly as wide as its
// text; a long one wraps at 420.
[[nodiscard]] double textWidth(const TextMeasurer& measurer, std::string_view text);

// The card (or the loading mark) at its natural size. `measurer` is borrowed for the call.
[[nodiscard]] PanelDrawing draw(const TranslationModel& model, const TextMeasurer& measurer,
                                const PanelViewState& state = {});

}  // namespace TranslationView

}  // namespace torvik
