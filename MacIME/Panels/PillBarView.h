#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The floating action bars (selection, screenshot): a pill of the accent colour with white
// buttons in one row and thin dividers between them. Pure layout.
namespace PillBarView {

// One button: a title, or a symbol when `title` is empty. Its region's key is RegionAction::tap
// with `index`.
struct Button {
  int index = 0;
  std::string title{};
  std::string help{};
  FontWeight weight = FontWeight::semibold;
  std::string symbol{};
  double symbolSize = 11;
  // The symbol's inset left and right, and above and below (titles: 9 and 5).
  double symbolInsetX = 8;
  double symbolInsetY = 5;
};

// A title button.
[[nodiscard]] inline Button textButton(int index, std::string title, std::string help,
                                       FontWeight weight = FontWeight::semibold) {
  return {.index = index, .title = std::move(title), .help = std::move(help), .weight = weight};
}

// A symbol before the first button, in a slot `slotWidth` wide (centred), `before` and `after`
// points of space around it.
struct Lead {
  std::string symbol{};
  double size = 11;
  FontWeight weight = FontWeight::semibold;
  double slotWidth = 0;
  double before = 0;
  double after = 0;
};

// Titles are 12 points; dividers 14 points high, 1 wide; the row is inset `rowInset` left and
// right, its height the tallest item's, and the pill's radius half of it. The hovered button gets
// a faint white highlight.
[[nodiscard]] PanelDrawing draw(const std::vector<Button>& buttons, double rowInset,
                                const std::optional<Lead>& lead, const TextMeasurer& measurer,
                                const std::optional<RegionKey>& hovered);

// Runs the action of the tapped button: `actions[region.key.index]`, when it is set. A copy
// runs, so the action may replace the callbacks it belongs to.
void activate(const HitRegion& region, std::span<const std::function<void()>* const> actions);

}  // namespace PillBarView

}  // namespace torvik
