#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "IMECore/L10n/L10n.h"

namespace torvik {

// The companion app's accent colour: sRGB red 0.13, green 0.66, blue 0.43.
[[nodiscard]] inline QColor brand() { return QColor::fromRgbF(0.13f, 0.66f, 0.43f, 1.0f); }

// The app's interface font at `points`: Noto Sans CJK, which draws every interface language. In a
// Latin-script interface Noto Sans comes first, where installed: the Chinese font draws the
// apostrophe of "n’est" and "d’expression" a full em wide. Chinese shown there still gets the
// Chinese font's own forms.
[[nodiscard]] inline QFont brandFont(int points, QFont::Weight weight = QFont::Normal) {
  QFont font;
  const std::string language = L10n::resolved();
  if (language == "en" || language == "es" || language == "fr") {
    font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC")});
  } else {
    font.setFamilies({QStringLiteral("Noto Sans CJK SC")});
  }
  font.setPointSize(points);
  font.setWeight(weight);
  return font;
}

}  // namespace torvik
