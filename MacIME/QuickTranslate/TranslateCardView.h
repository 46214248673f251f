#pragma once

#include <set>
#include <vector>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/PanelViewState.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/WordTapText.h"

namespace torvik {

namespace box {
struct Box;
}

// The translate card's drawing: a column 380 points wide (inset 12, 8 between parts) of the
// header (title, speak, replace, copy and close), the phase (loading row, failure, reply rows,
// tappable words with the tapped word's gloss box, or the plain result) and the source block
// (its toggle, and the source as tappable words or plain text). No maximum height.
//
// Regions: speak, replace, copy (row -1), close; pick (index: the reply row) for the rows;
// toggleExpand for the source toggle; speakGloss for the gloss box's speak button; tap (id: the
// token id, index: kResultText or kSourceText) for every tappable word, hoverable; spinner where a
// live spinner goes; surface for the whole card. Sizes are points; main thread.
namespace TranslateCardView {

inline constexpr double kWidth = 380;
inline constexpr double kInset = 12;
inline constexpr int kResultText = 0;
inline constexpr int kSourceText = 1;

// The pointer state of the tappable text on the card (only one is shown at a time).
struct TapView {
  std::optional<int> hover;
  std::optional<std::pair<int, int>> dragRange;
};

// The tokens of the card's tappable text (the result's or the source's), empty when none shows.
[[nodiscard]] std::vector<std::vector<WordTapText::Token>> tappableTokens(
    const TranslateCardModel& model);

// The looked-up word's box, `width` wide: the word, its phonetic and a speak button (speakGloss)
// over its meaning and further forms, "查询中…" while the look-up runs, or its failure.
[[nodiscard]] box::Box glossBox(const TextMeasurer& measurer,
                                const TranslateCardModel::PickedWord& picked, double width);

[[nodiscard]] PanelDrawing draw(const TranslateCardModel& model, const TextMeasurer& measurer,
                                const PanelViewState& state = {}, const TapView& tap = {});

}  // namespace TranslateCardView

}  // namespace torvik
