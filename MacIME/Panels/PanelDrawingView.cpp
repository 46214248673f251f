#include "MacIME/Panels/PanelDrawingView.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PanelPainter.h"

namespace torvik {

namespace {

Point toPoint(const QPointF& point) { return {point.x(), point.y()}; }

bool sameRegion(const HitRegion& a, const HitRegion& b) { return a.key == b.key && a.id == b.id; }

}  // namespace

PanelDrawingView::PanelDrawingView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  // Localized texts follow the interface language.
  languageObserver_ = L10n::addObserver([this](const std::string&) { invalidate(); });
}

PanelDrawingView::~PanelDrawingView() { L10n::removeObserver(languageObserver_); }

const PanelDrawing& PanelDrawingView::drawing() const {
  if (!drawing_) drawing_ = makeDrawing(hovered_);
  return *drawing_;
}

QSize PanelDrawingView::sizeHint() const {
  const Size size = drawing().size;
  return {static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))};
}

void PanelDrawingView::invalidate() {
  // Lazy: a refresh changes many fields of a model one after the other, and the drawing is made
  // once, when it is next painted or measured. A hosting panel takes the new size on the layout
  // request this posts.
  drawing_.reset();
  updateGeometry();
  update();
}

void PanelDrawingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDrawing(painter, drawing(), palette());
}

void PanelDrawingView::mousePressEvent(QMouseEvent* event) {
  pressed_.reset();
  if (event->button() != Qt::LeftButton) return;
  if (const HitRegion* region = drawing().regionAt(toPoint(event->position()))) {
    pressed_ = *region;
  }
}

void PanelDrawingView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const std::optional<HitRegion> pressed = std::move(pressed_);
  pressed_.reset();
  if (!pressed || !pressed->enabled) return;
  const HitRegion* region = drawing().regionAt(toPoint(event->position()));
  // A click is a press and a release on the same region; the synthetic release that starts a
  // panel move lands far outside every region.
  if (region && sameRegion(*region, *pressed)) activate(*region);
}

void PanelDrawingView::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void PanelDrawingView::leaveEvent(QEvent*) { hoverAt(std::nullopt); }

void PanelDrawingView::hoverAt(std::optional<QPointF> position) {
  std::optional<RegionKey> key;
  if (position) {
    // The topmost hoverable region under the pointer.
    const PanelDrawing& current = drawing();
    for (auto it = current.regions.rbegin(); it != current.regions.rend(); ++it) {
      if (it->rect.contains(toPoint(*position))) {
        if (it->hoverable) key = it->key;
        break;
      }
    }
  }
  if (key == hovered_) return;
  hovered_ = key;
  invalidate();
}

bool PanelDrawingView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const HitRegion* region = drawing().regionAt(toPoint(QPointF(help->pos())));
    if (region && !region->help.empty()) {
      QToolTip::showText(help->globalPos(), QString::fromStdString(region->help), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace torvik
