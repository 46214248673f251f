#pragma once

#include <QColor>

#include "MacIME/Panels/PanelDrawing.h"

class QPainter;
class QPalette;

namespace torvik {

// The colour a role stands for in the given palette: primary and secondary text are the text
// colour at 0.85 and 0.5, the backgrounds the palette's base and window colours; `opacity`
// multiplies the result's alpha.
[[nodiscard]] QColor resolveColor(const PanelColor& color, const QPalette& palette);

// Paints a panel drawing with its top-left corner at the painter's origin: shapes, texts in the
// panels' font (cut with "…" where wider than their box) and symbol images, in list order.
// Main thread.
void paintDrawing(QPainter& painter, const PanelDrawing& drawing, const QPalette& palette);

}  // namespace torvik
