#include "MacIME/Panels/QtTextMeasurer.h"

#include <QImage>
#include <cmath>

#include "MacIME/Panels/SymbolImages.h"

namespace torvik {

namespace {

constexpr double kReferenceDpi = 96;

// A paint device of the reference resolution, so that measuring does not depend on the screen's.
const QPaintDevice* referenceDevice() {
  static const QImage image = [] {
    QImage made(1, 1, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = static_cast<int>(std::lround(kReferenceDpi / 0.0254));
    made.setDotsPerMeterX(dotsPerMeter);
    made.setDotsPerMeterY(dotsPerMeter);
    return made;
  }();
  return &image;
}

}  // namespace

QFont panelFont(double size, FontWeight weight, double dpi) {
  QFont font(QString::fromLatin1(kPanelFontFamily));
  font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : kReferenceDpi));
  font.setWeight(weight == FontWeight::semibold ? QFont::DemiBold : QFont::Normal);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

const QFontMetricsF& QtTextMeasurer::metrics(double size, FontWeight weight) const {
  // Keyed on hundredths of a point, so 11.5 and 11.50001 share one entry.
  const auto key = std::make_pair(static_cast<int64_t>(std::llround(size * 100)), weight);
  auto it = metrics_.find(key);
  if (it == metrics_.end()) {
    it = metrics_
             .emplace(key, QFontMetricsF(panelFont(size, weight, referenceDevice()->logicalDpiY()),
                                         referenceDevice()))
             .first;
  }
  return it->second;
}

double QtTextMeasurer::width(std::string_view text, double size, FontWeight weight) const {
  if (text.empty() || !(size > 0)) return 0;
  return metrics(size, weight)
      .horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

LineMetrics QtTextMeasurer::lineMetrics(double size, FontWeight weight) const {
  if (!(size > 0)) return {};
  const QFontMetricsF& m = metrics(size, weight);
  return {m.ascent(), m.descent()};
}

Size QtTextMeasurer::symbolSize(std::string_view name, double size, FontWeight weight) const {
  return SymbolImages::size(name, size, weight);
}

std::shared_ptr<const QtTextMeasurer> QtTextMeasurer::shared() {
  static const auto measurer = std::make_shared<const QtTextMeasurer>();
  return measurer;
}

}  // namespace torvik
