#include "MacIME/Panels/SymbolImages.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <array>

namespace torvik::SymbolImages {

namespace {

// Stroke width of line symbols in ems.
double strokeWidth(double fontSize, FontWeight weight) {
  return fontSize * (weight == FontWeight::semibold ? 0.15 : 0.11);
}

void chevron(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
             const QColor& color, bool down) {
  const double inset = strokeWidth(fontSize, weight) / 2;
  const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  path.moveTo(r.left(), down ? r.top() : r.bottom());
  path.lineTo(r.center().x(), down ? r.bottom() : r.top());
  path.lineTo(r.right(), down ? r.top() : r.bottom());
  QPen pen(color, strokeWidth(fontSize, weight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.strokePath(path, pen);
}

void speaker(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
             const QColor& color) {
  const double h = rect.height();
  const double x = rect.left();
  const double y = rect.top();
  // The speaker: a box and a cone, filled, over the left half.
  QPainterPath body;
  body.moveTo(x, y + h * 0.32);
  body.lineTo(x + h * 0.25, y + h * 0.32);
  body.lineTo(x + h * 0.58, y);
  body.lineTo(x + h * 0.58, y + h);
  body.lineTo(x + h * 0.25, y + h * 0.68);
  body.lineTo(x, y + h * 0.68);
  body.closeSubpath();
  painter.fillPath(body, color);
  // Two sound waves to its right.
  QPen pen(color, strokeWidth(fontSize, weight) * 0.9, Qt::SolidLine, Qt::RoundCap);
  painter.save();
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QPointF centre(x + h * 0.5, y + h / 2);
  for (const double radius : {h * 0.38, h * 0.66}) {
    painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                    -50 * 16, 100 * 16);
  }
  painter.restore();
}

struct Symbol {
  std::string_view name;
  double widthEm;
  double heightEm;
  void (*draw)(QPainter&, const QRectF&, double, FontWeight, const QColor&);
};

const std::array<Symbol, 3> kSymbols{{
    {"chevron.down", 0.8, 0.5,
     [](QPainter& p, const QRectF& r, double s, FontWeight w, const QColor& c) {
       chevron(p, r, s, w, c, true);
     }},
    {"chevron.up", 0.8, 0.5,
     [](QPainter& p, const QRectF& r, double s, FontWeight w, const QColor& c) {
       chevron(p, r, s, w, c, false);
     }},
    {"speaker.wave.2.fill", 1.3, 0.9, speaker},
}};

const Symbol* find(std::string_view name) {
  for (const Symbol& symbol : kSymbols) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

}  // namespace

Size size(std::string_view name, double fontSize, FontWeight) {
  const Symbol* symbol = find(name);
  if (!symbol) return {};
  return {symbol->widthEm * fontSize, symbol->heightEm * fontSize};
}

void draw(QPainter& painter, std::string_view name, const QRectF& rect, double fontSize,
          FontWeight weight, const QColor& color) {
  if (const Symbol* symbol = find(name)) symbol->draw(painter, rect, fontSize, weight, color);
}

}  // namespace torvik::SymbolImages
