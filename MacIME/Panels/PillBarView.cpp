#include "MacIME/Panels/PillBarView.h"

#include <algorithm>

namespace torvik::PillBarView {
namespace {

constexpr double kTitleSize = 12;
constexpr double kDividerHeight = 14;

}  // namespace

PanelDrawing draw(const std::vector<Button>& buttons, double rowInset,
                  const std::optional<Lead>& lead, const TextMeasurer& measurer,
                  const std::optional<RegionKey>& hovered) {
  struct Placed {
    const Button* button;
    Size size;
    Size content;
  };
  std::vector<Placed> placed;
  Size leadSize;
  double height = kDividerHeight;
  if (lead) {
    leadSize = measurer.symbolSize(lead->symbol, lead->size, lead->weight);
    height = std::max(height, leadSize.height);
  }
  for (const auto& button : buttons) {
    Size content;
    Size size;
    if (button.title.empty()) {
      content = measurer.symbolSize(button.symbol, button.symbolSize, button.weight);
      size = {content.width + 2 * button.symbolInsetX, content.height + 2 * button.symbolInsetY};
    } else {
      content = {measurer.width(button.title, kTitleSize, button.weight),
                 measurer.lineMetrics(kTitleSize, button.weight).height()};
      size = {content.width + 18, content.height + 10};
    }
    height = std::max(height, size.height);
    placed.push_back({&button, size, content});
  }

  PanelDrawing drawing;
  std::vector<DrawItem> contents;
  double x = rowInset;
  if (lead) {
    x += lead->before;
    const double slot = std::max(lead->slotWidth, leadSize.width);
    contents.push_back(SymbolItem{
        .name = lead->symbol,
        .rect = {{x + (slot - leadSize.width) / 2, (height - leadSize.height) / 2}, leadSize},
        .fontSize = lead->size,
        .weight = lead->weight,
        .color = {ColorRole::white, 1}});
    x += slot + lead->after;
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    if (i > 0) {
      contents.push_back(
          ShapeItem{.rect = {{x, (height - kDividerHeight) / 2}, {1, kDividerHeight}},
                    .color = {ColorRole::white, 0.35}});
      x += 1;
    }
    const auto& [button, size, content] = placed[i];
    const Rect cell{{x, (height - size.height) / 2}, size};
    const RegionKey key{RegionAction::tap, -1, button->index};
    if (hovered == key) {
      contents.push_back(ShapeItem{.rect = cell, .radius = 4, .color = {ColorRole::white, 0.18}});
    }
    if (button->title.empty()) {
      contents.push_back(SymbolItem{
          .name = button->symbol,
          .rect = {{cell.minX() + button->symbolInsetX, cell.minY() + button->symbolInsetY},
                   content},
          .fontSize = button->symbolSize,
          .weight = button->weight,
          .color = {ColorRole::white, 1}});
    } else {
      const LineMetrics metrics = measurer.lineMetrics(kTitleSize, button->weight);
      const Rect box{{cell.minX() + 9, cell.minY() + 5}, content};
      contents.push_back(TextItem{.text = button->title,
                                  .baselineOrigin = {box.minX(), box.minY() + metrics.ascent},
                                  .box = box,
                                  .fontSize = kTitleSize,
                                  .weight = button->weight,
                                  .color = {ColorRole::white, 1}});
    }
    drawing.regions.push_back(
        HitRegion{.rect = cell, .key = key, .hoverable = true, .help = button->help});
    x += size.width;
  }
  drawing.size = {x + rowInset, height};
  drawing.items.push_back(ShapeItem{
      .rect = {{0, 0}, drawing.size}, .radius = height / 2, .color = {ColorRole::brand, 1}});
  drawing.items.insert(drawing.items.end(), contents.begin(), contents.end());
  return drawing;
}

void activate(const HitRegion& region, std::span<const std::function<void()>* const> actions) {
  if (region.key.action != RegionAction::tap || region.key.index < 0 ||
      static_cast<size_t>(region.key.index) >= actions.size()) {
    return;
  }
  const std::function<void()>* action = actions[static_cast<size_t>(region.key.index)];
  if (action && *action) {
    const std::function<void()> run = *action;
    run();
  }
}

}  // namespace torvik::PillBarView
