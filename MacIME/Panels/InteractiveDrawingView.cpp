#include "MacIME/Panels/InteractiveDrawingView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "MacIME/Panels/PanelPainter.h"

namespace torvik {

namespace {

constexpr int kSpokes = 12;
constexpr int kSpinnerStepMs = 80;
// Points scrolled per notch of a wheel (120 units of angle).
constexpr double kScrollPerNotch = 24;

Point toPoint(const QPointF& point) { return {point.x(), point.y()}; }

QRectF toQRect(const Rect& rect) {
  return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

bool onSurface(const PanelDrawing& drawing, const QPointF& position) {
  return std::any_of(drawing.regions.begin(), drawing.regions.end(), [&](const HitRegion& r) {
    return r.key.action == RegionAction::surface && r.rect.contains(toPoint(position));
  });
}

}  // namespace

void paintSpinner(QPainter& painter, const QRectF& rect, int phase, const QColor& color) {
  const double side = std::min(rect.width(), rect.height());
  if (!(side > 0)) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.center());
  const double width = std::max(1.0, side * 0.09);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the phase is the darkest; the ones behind it fade out.
    const int age = ((phase - i) % kSpokes + kSpokes) % kSpokes;
    QColor spoke = color;
    spoke.setAlphaF(static_cast<float>(color.alphaF() * (1.0 - 0.75 * age / (kSpokes - 1))));
    const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
    const QPointF direction(std::cos(angle), std::sin(angle));
    painter.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(direction * side * 0.27, direction * (side / 2 - width / 2));
  }
  painter.restore();
}

InteractiveDrawingView::InteractiveDrawingView(QWidget* parent) : PanelDrawingView(parent) {}

PanelDrawing InteractiveDrawingView::makeDrawing(const std::optional<RegionKey>&) const {
  return layout(state_);
}

void InteractiveDrawingView::paintEvent(QPaintEvent* event) {
  PanelDrawingView::paintEvent(event);
  bool spinning = false;
  QPainter painter(this);
  const QColor color = resolveColor({ColorRole::primary, 0.75}, palette());
  for (const HitRegion& region : drawing().regions) {
    if (region.key.action != RegionAction::spinner) continue;
    spinning = true;
    const double size = region.key.index > 0 ? region.key.index : region.rect.width();
    const QRectF rect = toQRect(region.rect);
    paintSpinner(painter, QRectF(rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size)),
                 spinnerPhase_, color);
  }
  if (spinning && isVisible() && !spinnerTimer_.isActive()) {
    spinnerTimer_.start(kSpinnerStepMs, this);
  } else if (!spinning && spinnerTimer_.isActive()) {
    spinnerTimer_.stop();
  }
}

void InteractiveDrawingView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != spinnerTimer_.timerId()) {
    PanelDrawingView::timerEvent(event);
    return;
  }
  spinnerPhase_ = (spinnerPhase_ + 1) % kSpokes;
  update();
}

void InteractiveDrawingView::hideEvent(QHideEvent* event) {
  spinnerTimer_.stop();
  PanelDrawingView::hideEvent(event);
}

void InteractiveDrawingView::mousePressEvent(QMouseEvent* event) {
  dragStart_.reset();
  dragging_ = false;
  if (event->button() == Qt::LeftButton && onSurface(drawing(), event->position())) {
    dragStart_ = event->position();
  }
  PanelDrawingView::mousePressEvent(event);
}

void InteractiveDrawingView::mouseMoveEvent(QMouseEvent* event) {
  hoverAt(event->position());
  if (!dragStart_ || !(event->buttons() & Qt::LeftButton)) return;
  if (!dragging_) {
    const QPointF travel = event->position() - *dragStart_;
    if (std::hypot(travel.x(), travel.y()) < kDragThreshold) return;
    dragging_ = true;
  }
  dragChanged();
}

void InteractiveDrawingView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool dragged = dragging_;
  dragStart_.reset();
  dragging_ = false;
  if (dragged) {
    dragEnded();
    return;
  }
  PanelDrawingView::mouseReleaseEvent(event);
}

void InteractiveDrawingView::leaveEvent(QEvent*) { hoverAt(std::nullopt); }

void InteractiveDrawingView::hoverAt(std::optional<QPointF> position) {
  std::vector<RegionKey> hovered;
  if (position) {
    for (const HitRegion& region : drawing().regions) {
      if (region.hoverable && region.rect.contains(toPoint(*position))) {
        hovered.push_back(region.key);
      }
    }
  }
  if (hovered == state_.hovered) return;
  state_.hovered = std::move(hovered);
  invalidate();
}

void InteractiveDrawingView::wheelEvent(QWheelEvent* event) {
  const HitRegion* strip = nullptr;
  for (const HitRegion& region : drawing().regions) {
    if (region.key.action == RegionAction::scrollStrip &&
        region.rect.contains(toPoint(event->position()))) {
      strip = &region;
    }
  }
  if (!strip || !(strip->scrollExtent > 0)) {
    event->ignore();
    return;
  }
  double delta = 0;
  if (!event->pixelDelta().isNull()) {
    const QPoint pixels = event->pixelDelta();
    delta = pixels.x() != 0 ? pixels.x() : pixels.y();
  } else {
    const QPoint angle = event->angleDelta();
    delta = (angle.x() != 0 ? angle.x() : angle.y()) / 120.0 * kScrollPerNotch;
  }
  const double scroll = std::clamp(state_.scroll - delta, 0.0, strip->scrollExtent);
  event->accept();
  if (scroll == state_.scroll) return;
  state_.scroll = scroll;
  invalidate();
}

}  // namespace torvik
