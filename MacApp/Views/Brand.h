#pragma once

#include <QColor>
#include <QFont>

namespace torvik {

// The companion app's accent colour: sRGB red 0.13, green 0.66, blue 0.43.
[[nodiscard]] inline QColor brand() { return QColor::fromRgbF(0.13f, 0.66f, 0.43f, 1.0f); }

// The app's interface font at `points` (Noto Sans CJK, which draws every interface language).
[[nodiscard]] inline QFont brandFont(int points, QFont::Weight weight = QFont::Normal) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPointSize(points);
  font.setWeight(weight);
  return font;
}

}  // namespace torvik
