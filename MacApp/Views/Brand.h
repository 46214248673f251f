#pragma once

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>

namespace torvik {

// The faces of the app's texts, in the order Qt looks for a character's glyph.
inline constexpr const char* kLatinFontFamily = "Noto Sans";
inline constexpr const char* kChineseFontFamily = "Noto Sans CJK SC";

// The companion app's accent colour: sRGB red 0.13, green 0.66, blue 0.43.
[[nodiscard]] inline QColor brand() { return QColor::fromRgbF(0.13f, 0.66f, 0.43f, 1.0f); }

// The secondary text colour written out for a style sheet ("color: " + this). Qt 6.4's style
// sheets do not know the palette role placeholder-text: "palette(placeholder-text)" drew such
// text black.
[[nodiscard]] inline QString secondaryTextColor() {
  return QGuiApplication::palette().color(QPalette::PlaceholderText).name(QColor::HexArgb);
}

// The app's interface font at `points`: Latin text in Noto Sans, where installed, and the rest
// in Noto Sans CJK SC, as the Mac's system font draws Latin text in its own face and Chinese in
// the Chinese one. The Chinese font alone drew the apostrophe of "n’est" a full em wide.
[[nodiscard]] inline QFont brandFont(int points, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies(
      {QString::fromLatin1(kLatinFontFamily), QString::fromLatin1(kChineseFontFamily)});
  font.setPointSize(points);
  font.setWeight(weight);
  return font;
}

}  // namespace torvik
