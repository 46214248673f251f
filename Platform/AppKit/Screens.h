#pragma once

#include <vector>

#include "Foundation/Geometry.h"

class QRectF;
class QPointF;

namespace torvik::platform {

// The screens Qt knows, the primary one first; empty without a QGuiApplication or screens.
// Main thread.
[[nodiscard]] std::vector<ScreenInfo> screens();

// The primary screen's height in points, the pivot of every vertical flip; 0 without screens.
[[nodiscard]] double primaryScreenHeight();

// Conversions between Qt's y-down global coordinates and y-up desktop points. The only place in
// the program where the vertical convention changes.
[[nodiscard]] Rect fromQt(const QRectF& rect);
[[nodiscard]] QRectF toQt(const Rect& rect);
[[nodiscard]] Point fromQt(const QPointF& point);
[[nodiscard]] QPointF toQt(Point point);

}  // namespace torvik::platform
