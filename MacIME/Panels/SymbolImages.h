#pragma once

#include <string_view>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"

class QColor;
class QPainter;
class QRectF;

namespace torvik {

// The symbol images the panel views name, drawn by us: one table gives each name its size (in
// ems of the font size it is drawn at) and its drawing. Main thread.
namespace SymbolImages {

// The size of the symbol at that font size and weight; empty for a name the table lacks.
[[nodiscard]] Size size(std::string_view name, double fontSize, FontWeight weight);

// Draws the symbol to fill `rect` in `color`; a name the table lacks draws nothing.
void draw(QPainter& painter, std::string_view name, const QRectF& rect, double fontSize,
          FontWeight weight, const QColor& color);

}  // namespace SymbolImages

}  // namespace torvik
