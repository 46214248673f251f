#include "MacApp/FeatureDemos/DemoPieces.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "IMECore/L10n/L10n.h"
#include "MacApp/Views/Brand.h"

namespace torvik::DemoPieces {
namespace {

QColor withAlpha(QColor colour, double opacity) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

QColor white(double opacity) { return withAlpha(Qt::white, opacity); }

QSizeF textSize(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

// Draws `text` with its box's left edge at x, vertically centred on `centreY`.
void drawCentred(QPainter& painter, const QFont& font, const QColor& colour, double x,
                 double centreY, const QString& text) {
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QPointF(x, centreY + (metrics.ascent() - metrics.descent()) / 2), text);
}

// Draws `text` with its box's top-left corner at `at`.
void drawTop(QPainter& painter, const QFont& font, const QColor& colour, QPointF at,
             const QString& text) {
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);
}

// A rounded rectangle filled, then stroked 1 wide inside its edge.
void panel(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
           const QColor& edge) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
  if (edge.alpha() > 0) {
    painter.setPen(QPen(edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  }
}

// A closed outline through `points`, in order.
QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points)));
  path.closeSubpath();
  return path;
}

QFont candidateFont(bool highlighted) {
  return Ink::font(13, highlighted ? QFont::DemiBold : QFont::Normal);
}

QString candidateLine(size_t position, const QString& zh) {
  return QString::fromStdString(L("%lld %@", static_cast<int64_t>(position + 1), zh.toStdString()));
}

}  // namespace

QFont Ink::font(double pixels, QFont::Weight weight) {
  QFont font = brandFont(13, weight);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  return font;
}

QColor Ink::primary(double opacity) const {
  return withAlpha(palette.color(QPalette::WindowText), opacity);
}

QColor Ink::secondary() const { return primary(0.55); }

QColor Ink::accent(double opacity) const {
  return withAlpha(palette.color(QPalette::Highlight), opacity);
}

double clamp01(double x) { return std::isnan(x) ? 0 : std::clamp(x, 0.0, 1.0); }

double ease(double x) {
  const double c = clamp01(x);
  return c * c * (3 - 2 * c);
}

QString typed(const QString& word, double t, double start, double length) {
  const QList<uint> characters = word.toUcs4();
  const auto n = static_cast<double>(characters.size());
  const auto shown = static_cast<qsizetype>(std::floor(n * clamp01((t - start) / length)));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), shown);
}

QSizeF Caption::size() const { return textSize(Ink::font(pixels), text); }

void Caption::paint(QPainter& painter, const Ink& ink, QPointF at) const {
  drawTop(painter, Ink::font(pixels), ink.secondary(), at, text);
}

bool FakeField::caretShown() const { return std::fmod(t, 1.0) < 0.55; }

void FakeField::paint(QPainter& painter, const Ink& ink, QPointF at) const {
  const QRectF box(at, size());
  painter.save();
  panel(painter, box, 7, ink.primary(0.04), ink.primary(0.12));
  painter.setClipRect(box.adjusted(1, 1, -1, -1));
  const QFont font = Ink::font(13);
  const double centre = box.center().y();
  double x = box.left() + 10;
  drawCentred(painter, font, ink.primary(), x, centre, text);
  x += QFontMetricsF(font).horizontalAdvance(text);
  if (!marked.isEmpty()) {
    const QFontMetricsF metrics(font);
    drawCentred(painter, font, ink.primary(), x, centre, marked);
    const double width = metrics.horizontalAdvance(marked);
    // On a whole pixel, so the line stays crisp under antialiasing.
    const double underline = std::round(centre + (metrics.ascent() - metrics.descent()) / 2 + 2);
    painter.fillRect(QRectF(x, underline, width, 1), brand());
    x += width;
  }
  if (caretShown()) painter.fillRect(QRectF(x, centre - 7.5, 1.5, 15), brand());
  painter.restore();
}

QSizeF FakeCandidates::size() const {
  double width = 8, height = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [en, zh] = items[i];
    const QSizeF gloss = textSize(Ink::font(9), en);
    const QSizeF line =
        textSize(candidateFont(static_cast<int>(i) == highlight), candidateLine(i, zh));
    width += std::max(gloss.width(), line.width()) + 14 + (i > 0 ? 4 : 0);
    height = std::max(height, gloss.height() + line.height() + 8);
  }
  return {width, height + 8};
}

void FakeCandidates::paint(QPainter& painter, const Ink& ink, QPointF at) const {
  const QRectF box(at, size());
  painter.save();
  paintShadow(painter, box, 8, 0.12, 4, 2);
  panel(painter, box, 8, ink.windowBackground(), ink.primary(0.12));
  double x = box.left() + 4;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [en, zh] = items[i];
    const bool lit = static_cast<int>(i) == highlight;
    const QFont glossFont = Ink::font(9);
    const QFont lineFont = candidateFont(lit);
    const QString line = candidateLine(i, zh);
    const QSizeF gloss = textSize(glossFont, en);
    const QSizeF text = textSize(lineFont, line);
    const QRectF cell(x, box.top() + 4, std::max(gloss.width(), text.width()) + 14,
                      box.height() - 8);
    if (lit) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(brand());
      painter.drawRoundedRect(cell, 5, 5);
    }
    drawTop(painter, glossFont, lit ? white(0.9) : ink.secondary(),
            {cell.left() + 7, cell.top() + 4}, en);
    drawTop(painter, lineFont, lit ? QColor(Qt::white) : ink.primary(),
            {cell.left() + 7, cell.top() + 4 + gloss.height()}, line);
    x = cell.right() + 4;
  }
  painter.restore();
}

namespace {

constexpr double kIconSide = 11;

QFont barFont() { return Ink::font(10, QFont::DemiBold); }

}  // namespace

QSizeF FakeBar::size() const {
  const QFont font = barFont();
  double width = 6;
  if (icon != Icon::none) width += 8 + kIconSide + 2;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) width += 1;
    width += QFontMetricsF(font).horizontalAdvance(items[i]) + 14;
  }
  return {width, QFontMetricsF(font).height() + 8};
}

void FakeBar::paint(QPainter& painter, const Ink&, QPointF at, double opacity) const {
  const QRectF box(at, size());
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.setPen(Qt::NoPen);
  painter.setBrush(brand());
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const QFont font = barFont();
  const double centre = box.center().y();
  double x = box.left() + 3;
  if (icon == Icon::camera) {
    paintSymbol(painter, Symbol::camera,
                QRectF(x + 8, centre - kIconSide / 2, kIconSide, kIconSide), Qt::white);
    x += 8 + kIconSide + 2;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      painter.fillRect(QRectF(x, centre - 5, 1, 10), white(0.35));
      x += 1;
    }
    const double width = QFontMetricsF(font).horizontalAdvance(items[i]) + 14;
    const QRectF cell(x, box.top(), width, box.height());
    if (pressed && *pressed == static_cast<int>(i)) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(white(0.3));
      painter.drawRoundedRect(cell, 4, 4);
    }
    drawCentred(painter, font, Qt::white, x + 7, centre, items[i]);
    x += width;
  }
  painter.restore();
}

QSizeF FakeCard::size() const {
  double height = 16 + QFontMetricsF(Ink::font(9, QFont::Bold)).height();
  height += static_cast<double>(lines.size()) * (3 + QFontMetricsF(Ink::font(10.5)).height());
  return {kWidth, height};
}

void FakeCard::paint(QPainter& painter, const Ink& ink, QPointF at, double opacity) const {
  const QRectF box(at, size());
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  paintShadow(painter, box, 8, 0.14, 5, 2);
  panel(painter, box, 8, ink.windowBackground(), ink.primary(0.12));
  const QFont titleFont = Ink::font(9, QFont::Bold);
  const QFont lineFont = Ink::font(10.5);
  drawTop(painter, titleFont, brand(), {box.left() + 8, box.top() + 8}, title);
  double y = box.top() + 8 + QFontMetricsF(titleFont).height();
  const QFontMetricsF metrics(lineFont);
  for (const auto& line : lines) {
    y += 3;
    drawTop(painter, lineFont, ink.primary(), {box.left() + 8, y},
            metrics.elidedText(line, Qt::ElideRight, kWidth - 16));
    y += metrics.height();
  }
  painter.restore();
}

void Pointer::paint(QPainter& painter, QPointF at) const {
  QPainterPath arrow = polygon({{0, 0}, {0, 14.5}, {3.6, 11.2}, {6.0, 16.2}, {8.2, 15.2},
                                {5.9, 10.4}, {10.4, 10.4}});
  arrow.translate(at);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 0, 0, 77), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(arrow);
  painter.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::black);
  painter.drawPath(arrow);
  painter.restore();
}

QSizeF KeyCap::size() const {
  return {std::max(34.0, textSize(Ink::font(15, QFont::DemiBold), label).width() + 12), 30};
}

void KeyCap::paint(QPainter& painter, const Ink& ink, QPointF at) const {
  const QRectF box(at, size());
  painter.save();
  if (pressed) {
    painter.translate(0, 2);
    painter.translate(box.center());
    painter.scale(1.08, 1.08);
    painter.translate(-box.center());
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.15f));
    painter.drawRoundedRect(box.translated(0, 2), 6, 6);
  }
  panel(painter, box, 6, pressed ? brand() : ink.windowBackground(), ink.primary(0.18));
  const QFont font = Ink::font(15, QFont::DemiBold);
  const double width = QFontMetricsF(font).horizontalAdvance(label);
  drawCentred(painter, font, pressed ? QColor(Qt::white) : ink.primary(),
              box.center().x() - width / 2, box.center().y(), label);
  painter.restore();
}

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& square, const QColor& colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(square.topLeft());
  const double s = square.width();
  painter.scale(s / 24, s / 24);
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  const QPen line(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (symbol) {
    case Symbol::play:
      path.addEllipse(QRectF(1, 1, 22, 22));
      path.addPath(polygon({{9.5, 7}, {17.5, 12}, {9.5, 17}}));
      painter.fillPath(path, colour);
      break;
    case Symbol::chatBubbles: {
      // Each bubble with its tail, the tail overlapping the bubble without cutting into it.
      const auto bubble = [&](const QRectF& body, std::initializer_list<QPointF> tail) {
        QPainterPath shape = polygon(tail);
        shape.setFillRule(Qt::WindingFill);
        shape.addRoundedRect(body, 4, 4);
        painter.fillPath(shape, colour);
      };
      bubble(QRectF(1, 3, 14, 10), {{4, 12}, {3, 16.5}, {8, 12.5}});
      bubble(QRectF(9, 9, 14, 10), {{20, 18}, {21, 22.5}, {16, 18.5}});
      break;
    }
    case Symbol::sparkles: {
      const auto star = [&](double cx, double cy, double r) {
        QPainterPath p;
        p.moveTo(cx, cy - r);
        p.quadTo(cx, cy, cx + r, cy);
        p.quadTo(cx, cy, cx, cy + r);
        p.quadTo(cx, cy, cx - r, cy);
        p.quadTo(cx, cy, cx, cy - r);
        painter.fillPath(p, colour);
      };
      star(10, 13, 9);
      star(19, 5, 4.5);
      break;
    }
    case Symbol::speaker:
      painter.fillPath(polygon({{2, 9}, {6, 9}, {12, 4}, {12, 20}, {6, 15}, {2, 15}}), colour);
      painter.setPen(line);
      painter.drawArc(QRectF(9, 8, 8, 8), -60 * 16, 120 * 16);
      painter.drawArc(QRectF(8, 4, 14, 16), -60 * 16, 120 * 16);
      break;
    case Symbol::person:
      painter.setPen(line);
      painter.drawEllipse(QRectF(2, 2, 20, 20));
      painter.drawEllipse(QRectF(8.5, 6, 7, 7));
      painter.drawArc(QRectF(5.5, 14.5, 13, 10), 20 * 16, 140 * 16);
      break;
    case Symbol::camera:
      painter.setPen(line);
      for (const auto& [x, y, dx, dy] :
           {std::array<double, 4>{2, 2, 1, 1}, {22, 2, -1, 1}, {2, 22, 1, -1}, {22, 22, -1, -1}}) {
        painter.drawLine(QPointF(x, y), QPointF(x + 6 * dx, y));
        painter.drawLine(QPointF(x, y), QPointF(x, y + 6 * dy));
      }
      painter.drawEllipse(QRectF(8, 8, 8, 8));
      break;
  }
  painter.restore();
}

void paintShadow(QPainter& painter, const QRectF& rect, double radius, double opacity, double blur,
                 double dy) {
  // Layers that grow outwards, each faint, add up to `opacity` under the rectangle and fade
  // towards the edge of the blur.
  constexpr int kLayers = 4;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity / kLayers)));
  for (int i = 1; i <= kLayers; ++i) {
    const double grow = blur * i / kLayers;
    painter.drawRoundedRect(
        rect.translated(0, dy).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
        radius + grow / 2, radius + grow / 2);
  }
  painter.restore();
}

}  // namespace torvik::DemoPieces
