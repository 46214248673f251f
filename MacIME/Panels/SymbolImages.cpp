#include "MacIME/Panels/SymbolImages.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QRectF>
#include <array>
#include <cmath>
#include <numbers>

namespace torvik::SymbolImages {

namespace {

// Stroke width of line symbols in ems.
double strokeWidth(double fontSize, FontWeight weight) {
  switch (weight) {
    case FontWeight::regular:
      break;
    case FontWeight::medium:
      return fontSize * 0.13;
    case FontWeight::semibold:
      return fontSize * 0.15;
    case FontWeight::bold:
      return fontSize * 0.17;
  }
  return fontSize * 0.11;
}

QPen linePen(const QColor& color, double width) {
  return {color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin};
}

// Points given in fractions of a rectangle (0 to 1 across it, from its top-left corner).
struct Unit {
  QRectF r;
  [[nodiscard]] QPointF operator()(double x, double y) const {
    return {r.left() + x * r.width(), r.top() + y * r.height()};
  }
  [[nodiscard]] QRectF rect(double x, double y, double w, double h) const {
    return {operator()(x, y), QSizeF(w * r.width(), h * r.height())};
  }
};

// The rectangle shrunk by half a stroke, so that strokes stay inside it.
QRectF inset(const QRectF& rect, double stroke) {
  const double half = stroke / 2;
  return rect.adjusted(half, half, -half, -half);
}

QPainterPath outlineOf(const QPainterPath& path, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  return stroker.createStroke(path);
}

enum class Direction { up, down, left, right };

void chevron(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
             const QColor& color, Direction direction) {
  const double stroke = strokeWidth(fontSize, weight);
  const Unit u{inset(rect, stroke)};
  QPainterPath path;
  switch (direction) {
    case Direction::down:
      path.moveTo(u(0, 0));
      path.lineTo(u(0.5, 1));
      path.lineTo(u(1, 0));
      break;
    case Direction::up:
      path.moveTo(u(0, 1));
      path.lineTo(u(0.5, 0));
      path.lineTo(u(1, 1));
      break;
    case Direction::left:
      path.moveTo(u(1, 0));
      path.lineTo(u(0, 0.5));
      path.lineTo(u(1, 1));
      break;
    case Direction::right:
      path.moveTo(u(0, 0));
      path.lineTo(u(1, 0.5));
      path.lineTo(u(0, 1));
      break;
  }
  painter.strokePath(path, linePen(color, stroke));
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

// A four-pointed star with concave sides.
QPainterPath star(QPointF c, double r) {
  const double k = r * 0.16;
  QPainterPath path;
  path.moveTo(c.x(), c.y() - r);
  path.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
  path.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
  path.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
  path.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
  path.closeSubpath();
  return path;
}

void sparkles(QPainter& painter, const QRectF& rect, double, FontWeight, const QColor& color) {
  const Unit u{rect};
  const double s = std::min(rect.width(), rect.height());
  painter.fillPath(star(u(0.4, 0.6), s * 0.4), color);
  painter.fillPath(star(u(0.8, 0.2), s * 0.2), color);
  painter.fillPath(star(u(0.84, 0.8), s * 0.13), color);
}

QPainterPath cross(const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.topLeft());
  path.lineTo(r.bottomRight());
  path.moveTo(r.topRight());
  path.lineTo(r.bottomLeft());
  return path;
}

void xmark(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
           const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight);
  painter.strokePath(cross(inset(rect, stroke)), linePen(color, stroke));
}

// A filled disc with a mark cut out of it, so what lies behind shows through the mark.
void discWithout(QPainter& painter, const QRectF& rect, const QPainterPath& mark, double stroke,
                 const QColor& color) {
  QPainterPath disc;
  disc.addEllipse(rect);
  painter.fillPath(disc.subtracted(outlineOf(mark, stroke)), color);
}

void xmarkCircleFill(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                     const QColor& color) {
  const Unit u{rect};
  discWithout(painter, rect, cross(u.rect(0.32, 0.32, 0.36, 0.36)),
              strokeWidth(fontSize, weight) * 0.9, color);
}

QPainterPath check(const Unit& u) {
  QPainterPath path;
  path.moveTo(u(0.05, 0.55));
  path.lineTo(u(0.38, 0.88));
  path.lineTo(u(0.95, 0.12));
  return path;
}

void checkmark(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
               const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight);
  painter.strokePath(check(Unit{inset(rect, stroke)}), linePen(color, stroke));
}

void checkmarkCircleFill(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                         const QColor& color) {
  const Unit u{rect};
  discWithout(painter, rect, check(Unit{u.rect(0.27, 0.3, 0.46, 0.4)}),
              strokeWidth(fontSize, weight), color);
}

void circleOutline(QPainter& painter, const QRectF& rect, double stroke, const QColor& color) {
  QPainterPath path;
  path.addEllipse(inset(rect, stroke));
  painter.strokePath(path, linePen(color, stroke));
}

void exclamationCircle(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                       const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  circleOutline(painter, rect, stroke, color);
  const Unit u{rect};
  QPainterPath bar;
  bar.moveTo(u(0.5, 0.26));
  bar.lineTo(u(0.5, 0.56));
  painter.strokePath(bar, linePen(color, stroke * 1.2));
  QPainterPath dot;
  dot.addEllipse(u(0.5, 0.74), stroke * 0.8, stroke * 0.8);
  painter.fillPath(dot, color);
}

void personCropCircle(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                      const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  circleOutline(painter, rect, stroke, color);
  const Unit u{inset(rect, stroke)};
  QPainterPath head;
  head.addEllipse(u.rect(0.34, 0.2, 0.32, 0.32));
  painter.fillPath(head, color);
  QPainterPath shoulders;
  shoulders.addEllipse(u.rect(0.18, 0.6, 0.64, 0.5));
  QPainterPath inside;
  inside.addEllipse(u.rect(0, 0, 1, 1));
  painter.fillPath(shoulders.intersected(inside), color);
}

void globe(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
           const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.75;
  const QRectF r = inset(rect, stroke);
  const Unit u{r};
  QPainterPath path;
  path.addEllipse(r);
  path.addEllipse(u.rect(0.27, 0, 0.46, 1));
  path.moveTo(u(0, 0.5));
  path.lineTo(u(1, 0.5));
  path.moveTo(u(0.5, 0));
  path.lineTo(u(0.5, 1));
  path.moveTo(u(0.12, 0.25));
  path.lineTo(u(0.88, 0.25));
  path.moveTo(u(0.12, 0.75));
  path.lineTo(u(0.88, 0.75));
  painter.strokePath(path, linePen(color, stroke));
}

// A straight arrow from `from` to `to` with its head at `to`.
QPainterPath arrow(QPointF from, QPointF to, double head) {
  QPainterPath path;
  path.moveTo(from);
  path.lineTo(to);
  const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
  for (const double side : {0.75, -0.75}) {
    const double a = angle + std::numbers::pi + side;
    path.moveTo(to);
    path.lineTo(to.x() + head * std::cos(a), to.y() + head * std::sin(a));
  }
  return path;
}

// Two diagonal arrows: pointing away from the centre (expand) or towards it (collapse).
void diagonalArrows(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                    const QColor& color, bool outwards) {
  const double stroke = strokeWidth(fontSize, weight) * 0.85;
  const Unit u{inset(rect, stroke)};
  const double head = rect.width() * 0.3;
  QPainterPath path;
  if (outwards) {
    path.addPath(arrow(u(0.42, 0.42), u(0, 0), head));
    path.addPath(arrow(u(0.58, 0.58), u(1, 1), head));
  } else {
    path.addPath(arrow(u(1, 0), u(0.58, 0.42), head));
    path.addPath(arrow(u(0, 1), u(0.42, 0.58), head));
  }
  painter.strokePath(path, linePen(color, stroke));
}

// An arc of a circle about the rectangle's centre, from `start` degrees over `span` degrees
// (counter-clockwise on the screen for a positive span), with an arrow head at its end.
QPainterPath arcArrow(const QRectF& r, double start, double span, double head) {
  QPainterPath path;
  path.arcMoveTo(r, start);
  path.arcTo(r, start, span);
  const QPointF end = path.currentPosition();
  const double endAngle = (start + span) * std::numbers::pi / 180;
  // The tangent at the end, in y-down screen coordinates, in the arc's direction.
  const double sign = span > 0 ? 1 : -1;
  const QPointF tangent(-std::sin(endAngle) * sign, -std::cos(endAngle) * sign);
  const QPointF normal(-tangent.y(), tangent.x());
  path.moveTo(end + (normal * 0.8 - tangent) * head);
  path.lineTo(end);
  path.lineTo(end + (-normal * 0.8 - tangent) * head);
  return path;
}

void arrowClockwise(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                    const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.9;
  const QRectF r = inset(rect, stroke).adjusted(0, rect.height() * 0.08, 0, 0);
  painter.strokePath(arcArrow(r, 110, -290, rect.width() * 0.22), linePen(color, stroke));
}

void arrowCirclepath(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                     const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.85;
  const QRectF r = inset(rect, stroke).adjusted(rect.width() * 0.08, 0, -rect.width() * 0.08, 0);
  const double head = rect.width() * 0.18;
  QPainterPath path;
  path.addPath(arcArrow(r, 160, -130, head));
  path.addPath(arcArrow(r, -20, -130, head));
  painter.strokePath(path, linePen(color, stroke));
}

void arrowTurnDownLeft(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                       const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.85;
  const Unit u{inset(rect, stroke)};
  QPainterPath path;
  path.moveTo(u(0.95, 0));
  path.lineTo(u(0.95, 0.45));
  path.quadTo(u(0.95, 0.72), u(0.68, 0.72));
  path.lineTo(u(0.03, 0.72));
  path.moveTo(u(0.32, 0.42));
  path.lineTo(u(0.03, 0.72));
  path.lineTo(u(0.32, 1.0));
  painter.strokePath(path, linePen(color, stroke));
}

// A speech bubble in the rectangle with its tail at the bottom, on the left or the right.
QPainterPath bubble(const QRectF& r, bool tailLeft) {
  const Unit u{r};
  QPainterPath body;
  body.addRoundedRect(u.rect(0, 0, 1, 0.8), r.height() * 0.28, r.height() * 0.28);
  QPainterPath tail;
  if (tailLeft) {
    tail.moveTo(u(0.18, 0.7));
    tail.lineTo(u(0.1, 1));
    tail.lineTo(u(0.45, 0.75));
  } else {
    tail.moveTo(u(0.82, 0.7));
    tail.lineTo(u(0.9, 1));
    tail.lineTo(u(0.55, 0.75));
  }
  tail.closeSubpath();
  return body.united(tail);
}

void characterBubble(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                     const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const QRectF r = inset(rect, stroke);
  painter.strokePath(bubble(r, true), linePen(color, stroke));
  // A character inside: a small "A".
  const Unit u{r};
  QPainterPath letter;
  letter.moveTo(u(0.32, 0.62));
  letter.lineTo(u(0.5, 0.16));
  letter.lineTo(u(0.68, 0.62));
  letter.moveTo(u(0.39, 0.46));
  letter.lineTo(u(0.61, 0.46));
  painter.strokePath(letter, linePen(color, stroke * 0.85));
}

void twoBubblesFill(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                    const QColor& color) {
  const Unit u{rect};
  const QPainterPath back = bubble(u.rect(0.36, 0, 0.64, 0.72), false);
  const QPainterPath front = bubble(u.rect(0, 0.26, 0.66, 0.74), true);
  // The back bubble stops short of the front one, so the two stay apart.
  painter.fillPath(back.subtracted(outlineOf(front, strokeWidth(fontSize, weight) * 1.6)), color);
  painter.fillPath(front, color);
}

void photo(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
           const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const QRectF r = inset(rect, stroke);
  const Unit u{r};
  QPainterPath frame;
  frame.addRoundedRect(r, r.height() * 0.15, r.height() * 0.15);
  painter.strokePath(frame, linePen(color, stroke));
  QPainterPath hills;
  hills.moveTo(u(0.08, 0.88));
  hills.lineTo(u(0.38, 0.48));
  hills.lineTo(u(0.6, 0.74));
  hills.lineTo(u(0.72, 0.6));
  hills.lineTo(u(0.92, 0.88));
  hills.closeSubpath();
  painter.fillPath(hills, color);
  QPainterPath sun;
  sun.addEllipse(u(0.72, 0.3), r.width() * 0.08, r.width() * 0.08);
  painter.fillPath(sun, color);
}

// The finder's four corners, shared by the viewfinder symbols.
void finderCorners(QPainterPath& path, const Unit& u) {
  path.moveTo(u(0, 0.28));
  path.lineTo(u(0, 0));
  path.lineTo(u(0.28, 0));
  path.moveTo(u(0.72, 0));
  path.lineTo(u(1, 0));
  path.lineTo(u(1, 0.28));
  path.moveTo(u(1, 0.72));
  path.lineTo(u(1, 1));
  path.lineTo(u(0.72, 1));
  path.moveTo(u(0.28, 1));
  path.lineTo(u(0, 1));
  path.lineTo(u(0, 0.72));
}

void textViewfinder(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                    const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const Unit u{inset(rect, stroke)};
  QPainterPath path;
  finderCorners(path, u);
  // Lines of text inside.
  for (const double y : {0.34, 0.5, 0.66}) {
    path.moveTo(u(0.28, y));
    path.lineTo(u(y == 0.66 ? 0.56 : 0.72, y));
  }
  painter.strokePath(path, linePen(color, stroke));
}

void cameraViewfinder(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                      const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const Unit u{inset(rect, stroke)};
  QPainterPath corners;
  finderCorners(corners, u);
  painter.strokePath(corners, linePen(color, stroke));
  // A small camera body with its lens cut out.
  QPainterPath body;
  body.addRoundedRect(u.rect(0.24, 0.34, 0.52, 0.38), stroke, stroke);
  body.addRect(u.rect(0.38, 0.27, 0.2, 0.1));
  QPainterPath lens;
  lens.addEllipse(u(0.5, 0.53), u.r.width() * 0.1, u.r.width() * 0.1);
  painter.fillPath(body.simplified().subtracted(lens), color);
}

void hourglass(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
               const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const Unit u{inset(rect, stroke)};
  QPainterPath glass;
  glass.moveTo(u(0.1, 0));
  glass.lineTo(u(0.9, 0));
  glass.moveTo(u(0.1, 1));
  glass.lineTo(u(0.9, 1));
  glass.moveTo(u(0.2, 0));
  glass.lineTo(u(0.8, 1));
  glass.moveTo(u(0.8, 0));
  glass.lineTo(u(0.2, 1));
  painter.strokePath(glass, linePen(color, stroke));
  // The sand that has run down.
  QPainterPath sand;
  sand.moveTo(u(0.5, 0.62));
  sand.lineTo(u(0.74, 0.94));
  sand.lineTo(u(0.26, 0.94));
  sand.closeSubpath();
  painter.fillPath(sand, color);
}

// Two sheets, the back one showing only where the front one leaves it.
void docOnDoc(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
              const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const Unit u{inset(rect, stroke)};
  const double radius = u.r.width() * 0.14;
  QPainterPath back;
  back.addRoundedRect(u.rect(0.3, 0, 0.7, 0.76), radius, radius);
  QPainterPath front;
  front.addRoundedRect(u.rect(0, 0.24, 0.7, 0.76), radius, radius);
  QPainterPath cover;
  cover.addRoundedRect(u.rect(0, 0.24, 0.7, 0.76).adjusted(-stroke, -stroke, stroke, stroke),
                       radius + stroke, radius + stroke);
  painter.fillPath(outlineOf(back, stroke).subtracted(cover), color);
  painter.strokePath(front, linePen(color, stroke));
}

// A tray open at the top with an arrow coming down into it.
void squareAndArrowDown(QPainter& painter, const QRectF& rect, double fontSize, FontWeight weight,
                        const QColor& color) {
  const double stroke = strokeWidth(fontSize, weight) * 0.8;
  const Unit u{inset(rect, stroke)};
  QPainterPath path;
  path.moveTo(u(0.3, 0.38));
  path.lineTo(u(0, 0.38));
  path.lineTo(u(0, 1));
  path.lineTo(u(1, 1));
  path.lineTo(u(1, 0.38));
  path.lineTo(u(0.7, 0.38));
  path.addPath(arrow(u(0.5, 0), u(0.5, 0.7), u.r.width() * 0.26));
  painter.strokePath(path, linePen(color, stroke));
}

struct Symbol {
  std::string_view name;
  double widthEm;
  double heightEm;
  void (*draw)(QPainter&, const QRectF&, double, FontWeight, const QColor&);
};

template <Direction direction>
void chevronTo(QPainter& p, const QRectF& r, double s, FontWeight w, const QColor& c) {
  chevron(p, r, s, w, c, direction);
}

void expandArrows(QPainter& p, const QRectF& r, double s, FontWeight w, const QColor& c) {
  diagonalArrows(p, r, s, w, c, true);
}

void collapseArrows(QPainter& p, const QRectF& r, double s, FontWeight w, const QColor& c) {
  diagonalArrows(p, r, s, w, c, false);
}

const std::array<Symbol, 26> kSymbols{{
    {"chevron.down", 0.8, 0.5, chevronTo<Direction::down>},
    {"chevron.up", 0.8, 0.5, chevronTo<Direction::up>},
    {"chevron.left", 0.5, 0.8, chevronTo<Direction::left>},
    {"chevron.right", 0.5, 0.8, chevronTo<Direction::right>},
    {"speaker.wave.2.fill", 1.3, 0.9, speaker},
    {"sparkles", 1.05, 1.05, sparkles},
    {"xmark", 0.7, 0.7, xmark},
    {"xmark.circle.fill", 1.0, 1.0, xmarkCircleFill},
    {"checkmark", 0.85, 0.8, checkmark},
    {"checkmark.circle.fill", 1.0, 1.0, checkmarkCircleFill},
    {"character.bubble", 1.1, 1.0, characterBubble},
    {"bubble.left.and.bubble.right.fill", 1.35, 1.05, twoBubblesFill},
    {"arrow.triangle.2.circlepath", 1.15, 0.95, arrowCirclepath},
    {"arrow.clockwise", 0.9, 1.0, arrowClockwise},
    {"arrow.turn.down.left", 1.0, 0.85, arrowTurnDownLeft},
    {"arrow.up.left.and.arrow.down.right", 0.95, 0.95, expandArrows},
    {"arrow.down.right.and.arrow.up.left", 0.95, 0.95, collapseArrows},
    {"globe", 1.0, 1.0, globe},
    {"person.crop.circle", 1.0, 1.0, personCropCircle},
    {"exclamationmark.circle", 1.0, 1.0, exclamationCircle},
    {"photo", 1.2, 0.95, photo},
    {"text.viewfinder", 1.05, 1.0, textViewfinder},
    {"camera.viewfinder", 1.05, 1.0, cameraViewfinder},
    {"hourglass", 0.75, 1.0, hourglass},
    {"doc.on.doc", 1.0, 1.05, docOnDoc},
    {"square.and.arrow.down", 0.9, 1.1, squareAndArrowDown},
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
  if (color.alpha() == 0) return;
  if (const Symbol* symbol = find(name)) symbol->draw(painter, rect, fontSize, weight, color);
}

}  // namespace torvik::SymbolImages
