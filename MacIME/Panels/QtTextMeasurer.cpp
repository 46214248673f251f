#include "MacIME/Panels/QtTextMeasurer.h"

#include <QImage>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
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
  QFont font;
  font.setFamilies(
      {QString::fromLatin1(kPanelLatinFontFamily), QString::fromLatin1(kPanelFontFamily)});
  font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : kReferenceDpi));
  switch (weight) {
    case FontWeight::regular:
      font.setWeight(QFont::Normal);
      break;
    case FontWeight::medium:
      font.setWeight(QFont::Medium);
      break;
    case FontWeight::semibold:
      font.setWeight(QFont::DemiBold);
      break;
    case FontWeight::bold:
      font.setWeight(QFont::Bold);
      break;
  }
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QFont panelMonospacedFont(double size, double dpi) {
  QFont font(QString::fromLatin1(kPanelMonospacedFamily));
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(size * 72.0 / (dpi > 0 ? dpi : kReferenceDpi));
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

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Line breaks as the text layout wants them: one line separator per break.
QString withLineSeparators(QString text) {
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
  return text;
}

QString flattened(QString text) {
  text = withLineSeparators(std::move(text));
  text.replace(QChar::LineSeparator, QLatin1Char(' '));
  return text;
}

Qt::TextElideMode elideMode(Elide mode) {
  switch (mode) {
    case Elide::head:
      return Qt::ElideLeft;
    case Elide::middle:
      return Qt::ElideMiddle;
    case Elide::tail:
      break;
  }
  return Qt::ElideRight;
}

// The text laid out in lines of `width`: each line's start and length in the string.
std::vector<std::pair<int, int>> layoutLines(const QString& text, const QFont& font,
                                             const QPaintDevice* device, double width) {
  QTextLayout layout(text, font, const_cast<QPaintDevice*>(device));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<std::pair<int, int>> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(0.0, width));
    lines.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

std::string lineText(const QString& text, std::pair<int, int> line) {
  QString part = text.mid(line.first, line.second);
  // The separator or the space that ended the line is not drawn.
  while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace())) {
    part.chop(1);
  }
  return part.toStdString();
}

}  // namespace

std::string QtTextMeasurer::elided(std::string_view text, double size, FontWeight weight,
                                   double width, Elide mode) const {
  const QString flat = flattened(toQString(text));
  const QFontMetricsF& m = metrics(size, weight);
  if (m.horizontalAdvance(flat) <= width + 0.01) return flat.toStdString();
  return m.elidedText(flat, elideMode(mode), std::max(0.0, width)).toStdString();
}

std::vector<std::string> QtTextMeasurer::wrapped(std::string_view text, double size,
                                                 FontWeight weight, double width, int maxLines,
                                                 Elide cut) const {
  if (text.empty()) return {};
  const QFont font = panelFont(size, weight, referenceDevice()->logicalDpiY());
  const QString laid = withLineSeparators(toQString(text));
  const auto lines = layoutLines(laid, font, referenceDevice(), width);
  std::vector<std::string> result;
  if (maxLines <= 0 || lines.size() <= static_cast<size_t>(maxLines)) {
    for (const auto& line : lines) result.push_back(lineText(laid, line));
    return result;
  }
  const QString ellipsis(QChar(0x2026));
  if (cut == Elide::head) {
    // The shortest cut from the head after which the rest, behind "…", fits the lines.
    qsizetype low = 1;
    qsizetype high = laid.size();
    while (low < high) {
      const qsizetype middle = (low + high) / 2;
      const auto fitted = layoutLines(ellipsis + laid.mid(middle), font, referenceDevice(), width);
      if (fitted.size() <= static_cast<size_t>(maxLines)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    // Never start inside a surrogate pair.
    if (low < laid.size() && laid.at(low).isLowSurrogate()) ++low;
    const QString rest = ellipsis + laid.mid(low);
    const auto fitted = layoutLines(rest, font, referenceDevice(), width);
    for (size_t i = 0; i < fitted.size() && i < static_cast<size_t>(maxLines); ++i) {
      result.push_back(lineText(rest, fitted[i]));
    }
    return result;
  }
  const auto kept = static_cast<size_t>(maxLines - 1);
  for (size_t i = 0; i < kept; ++i) result.push_back(lineText(laid, lines[i]));
  const QString rest = flattened(laid.mid(lines[kept].first));
  result.push_back(
      metrics(size, weight).elidedText(rest, Qt::ElideRight, std::max(0.0, width)).toStdString());
  return result;
}

Size QtTextMeasurer::symbolSize(std::string_view name, double size, FontWeight weight) const {
  return SymbolImages::size(name, size, weight);
}

std::shared_ptr<const QtTextMeasurer> QtTextMeasurer::shared() {
  static const auto measurer = std::make_shared<const QtTextMeasurer>();
  return measurer;
}

}  // namespace torvik
