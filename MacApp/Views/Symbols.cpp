#include "MacApp/Views/Symbols.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "MacApp/Views/Brand.h"

namespace torvik {

SymbolView::SymbolView(Symbol symbol, int points, QColor color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), points_(points), color_(color) {
  setFixedSize(points, points);
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double s = box.width();
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  QPen mark(Qt::white, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (symbol_) {
    case Symbol::warning: {
      QPainterPath triangle;
      triangle.moveTo(box.center().x(), box.top());
      triangle.lineTo(box.right(), box.bottom());
      triangle.lineTo(box.left(), box.bottom());
      triangle.closeSubpath();
      painter.drawPath(triangle);
      painter.setPen(mark);
      const double x = box.center().x();
      painter.drawLine(QPointF(x, box.top() + s * 0.35), QPointF(x, box.top() + s * 0.68));
      painter.drawPoint(QPointF(x, box.top() + s * 0.84));
      break;
    }
    case Symbol::downloadCircle: {
      painter.drawEllipse(box);
      painter.setPen(mark);
      const QPointF c = box.center();
      painter.drawLine(QPointF(c.x(), box.top() + s * 0.25), QPointF(c.x(), box.top() + s * 0.72));
      painter.drawLine(QPointF(c.x() - s * 0.2, box.top() + s * 0.52),
                       QPointF(c.x(), box.top() + s * 0.72));
      painter.drawLine(QPointF(c.x() + s * 0.2, box.top() + s * 0.52),
                       QPointF(c.x(), box.top() + s * 0.72));
      break;
    }
    case Symbol::checkCircle: {
      painter.drawEllipse(box);
      painter.setPen(mark);
      painter.drawPolyline(QPolygonF({QPointF(box.left() + s * 0.28, box.top() + s * 0.52),
                                      QPointF(box.left() + s * 0.44, box.top() + s * 0.68),
                                      QPointF(box.left() + s * 0.73, box.top() + s * 0.36)}));
      break;
    }
  }
}

QWidget* makeSymbolLabel(Symbol symbol, const QString& text, QColor color, int points,
                         QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(new SymbolView(symbol, points + 3, color, row), 0, Qt::AlignTop);
  auto* label = new QLabel(text, row);
  label->setWordWrap(true);
  label->setFont(brandFont(points));
  QPalette tinted = label->palette();
  tinted.setColor(QPalette::WindowText, color);
  label->setPalette(tinted);
  layout->addWidget(label, 1);
  return row;
}

void makeProminent(QAbstractButton* button) {
  const QColor fill = brand();
  // Drawn by a style sheet rather than through the palette: the desktop's style lightens and
  // washes out a palette's button colour (Fusion drew the accent as #4ECF96, white text on it at
  // about 2:1), and its disabled shade of the accent looked pressable. Disabled is grey.
  button->setStyleSheet(
      QStringLiteral("QAbstractButton { background: %1; color: #ffffff; border: 1px solid %2;"
                     " border-radius: 5px; padding: 3px 12px; }"
                     "QAbstractButton:focus { border-color: %3; }"
                     "QAbstractButton:pressed { background: %2; }"
                     "QAbstractButton:disabled { background: %4; color: %5; border-color: %4; }")
          .arg(fill.name(), fill.darker(115).name(), fill.darker(160).name(),
               QStringLiteral("#dcdcdc"), QStringLiteral("#8a8a8a")));
}

}  // namespace torvik
