#include "MacIME/Panels/CaretGeometry.h"

#include <cmath>

namespace torvik::CaretGeometry {

bool isPlausible(const Rect& rect, std::span<const ScreenInfo> screens) {
  if (!std::isfinite(rect.minX()) || !std::isfinite(rect.minY())) return false;
  if (!(rect.height() >= kMinHeight && rect.height() <= kMaxHeight)) return false;
  if (!(rect.width() <= kMaxWidth)) return false;
  if (rect.minX() == 0 && rect.minY() == 0) return false;
  const Point centre{rect.midX(), rect.midY()};
  for (const ScreenInfo& screen : screens) {
    if (screen.frame.contains(centre)) return true;
  }
  return false;
}

std::optional<Rect> reliableCaretRect(
    const std::optional<Rect>& lineHeightRect,
    const std::function<std::optional<Rect>()>& selectionStartRect,
    std::span<const ScreenInfo> screens) {
  if (!lineHeightRect) return std::nullopt;
  if (isPlausible(*lineHeightRect, screens)) return lineHeightRect;
  if (!selectionStartRect) return std::nullopt;
  const std::optional<Rect> first = selectionStartRect();
  if (first && isPlausible(*first, screens)) return first;
  return std::nullopt;
}

Rect cursorRect(const Rect& lineHeightRect, Point pointer) {
  if (lineHeightRect != Rect{}) return lineHeightRect;
  return {{pointer.x, pointer.y - 20}, {1, 18}};
}

Rect nextSentenceStartRect(const std::optional<Rect>& current, const Rect& caret,
                           bool sentenceEmpty, std::optional<int64_t> rawLetters) {
  if (!sentenceEmpty) return current ? *current : caret;
  if (!rawLetters || *rawLetters < 2) return caret;
  if (current && std::abs(current->minY() - caret.minY()) <= 4 && current->minX() <= caret.minX()) {
    return *current;
  }
  return caret;
}

}  // namespace torvik::CaretGeometry
