#include "MacIME/Panels/HintView.h"

#include <algorithm>
#include <vector>

#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/PanelGeometry.h"

namespace torvik::HintView {

PanelDrawing draw(const std::string& text, double fontSize, const TextMeasurer& measurer) {
  const box::TextStyle style{
      .size = fontSize, .weight = FontWeight::semibold, .color = {ColorRole::primary, 1}};
  // A longer advice comes in lines of its own, each centred.
  std::vector<box::Box> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(box::text(measurer, text.substr(start, end - start), style));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  box::Box label =
      lines.size() == 1 ? std::move(lines.front()) : box::centeredColumn(std::move(lines), 2);
  const Size size{std::max(label.size.width + 24, 64.0), label.size.height + 12};
  PanelDrawing drawing;
  drawing.size = size;
  drawing.items.emplace_back(
      ShapeItem{.rect = {{0, 0}, size}, .radius = 8, .color = {ColorRole::windowBackground, 0.92}});
  label.emit({(size.width - label.size.width) / 2, 6}, drawing);
  return drawing;
}

Rect frame(const Rect& below, Size size, std::span<const ScreenInfo> screens) {
  Rect placed{{below.minX(), below.minY() - size.height - 6}, size};
  if (!placed.isFinite()) placed.origin = {0, 0};
  const ScreenInfo* screen = PanelGeometry::screenHolding(below, screens);
  const Rect area = screen ? screen->visibleFrame : PanelGeometry::kFallbackVisibleFrame;
  // Under a field at the foot of the screen (a chat window's input box) the hint goes above the
  // rectangle: moved up onto it, it would hide the very text the user is typing.
  if (placed.isFinite() && placed.minY() < area.minY()) {
    placed.origin.y = below.maxY() + 6;
  }
  return PanelGeometry::movedInto(placed, area);
}

}  // namespace torvik::HintView
