#include "MacIME/Panels/FloatingPanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <cmath>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "Foundation/Dispatch.h"

namespace torvik {

namespace {

QRect toPixels(const Rect& frame) {
  const QRectF down = platform::toQt(frame);
  return {static_cast<int>(std::lround(down.x())), static_cast<int>(std::lround(down.y())),
          static_cast<int>(std::lround(down.width())),
          static_cast<int>(std::lround(down.height()))};
}

}  // namespace

MovablePanel::MovablePanel(bool acceptsFocus) : tracker_(*this, platform::mainQueue()) {
  platform::makePopupPanelWindow(*this, acceptsFocus);
}

MovablePanel::~MovablePanel() = default;

void MovablePanel::orderOut() { hide(); }

void MovablePanel::hideEvent(QHideEvent* event) {
  tracker_.orderedOut();
  followStart_.reset();
  QWidget::hideEvent(event);
}

bool MovablePanel::keepMovedPosition(Size size) {
  if (!tracker_.userMoved() || !isVisible()) return false;
  setDesktopFrame(PanelGeometry::keepMovedFrame(desktopFrame(), size, platform::screens()));
  platform::raisePopup(*this);
  return true;
}

Rect MovablePanel::desktopFrame() const { return platform::fromQt(QRectF(geometry())); }

void MovablePanel::setDesktopFrame(const Rect& frame) { setGeometry(toPixels(frame)); }

void MovablePanel::orderFront() {
  QWidget::show();
  platform::raisePopup(*this);
}

void MovablePanel::watchPointerEvents(QWidget* content) {
  if (content_) content_->removeEventFilter(this);
  content_ = content;
  if (content_) content_->installEventFilter(this);
}

bool MovablePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != content_ || deliveringSynthetic_) return QWidget::eventFilter(watched, event);
  using Type = PanelDragTracker::Event::Type;
  std::optional<Type> type;
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (!mouse) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() == Qt::LeftButton) type = Type::leftDown;
      break;
    case QEvent::MouseMove:
      if (mouse->buttons() & Qt::LeftButton) type = Type::leftDragged;
      break;
    case QEvent::MouseButtonRelease:
      if (mouse->button() == Qt::LeftButton) type = Type::leftUp;
      break;
    default:
      break;
  }
  if (!type) return false;
  const PanelDragTracker::Event tracked{
      .type = *type,
      .mouse = platform::fromQt(mouse->globalPosition()),
      .timestamp = static_cast<double>(mouse->timestamp()) / 1000.0};
  const bool swallowed = tracker_.handle(tracked) == PanelDragTracker::Disposition::swallow;
  // The tracker swallows a release only at the end of a move it made.
  if (swallowed && *type == Type::leftUp && onHeldMoveEnded) onHeldMoveEnded();
  return swallowed;
}

void MovablePanel::followPointer() {
  const Point mouse = platform::globalMouseLocation();
  if (!followStart_) followStart_ = Follow{mouse, desktopFrame().origin};
  setFrameOrigin({followStart_->origin.x + (mouse.x - followStart_->mouse.x),
                  followStart_->origin.y + (mouse.y - followStart_->mouse.y)});
}

Point MovablePanel::frameOrigin() const { return desktopFrame().origin; }

void MovablePanel::setFrameOrigin(Point origin) { setDesktopFrame({origin, desktopFrame().size}); }

void MovablePanel::setAlpha(double alpha) { setWindowOpacity(alpha); }

void MovablePanel::setCursor(PanelDragTracker::Cursor cursor) {
  QWidget::setCursor(cursor == PanelDragTracker::Cursor::closedHand ? Qt::ClosedHandCursor
                                                                    : Qt::ArrowCursor);
}

bool MovablePanel::leftButtonDown() const { return platform::leftMouseButtonDown(); }

void MovablePanel::deliverSyntheticRelease(double timestamp) {
  if (!content_) return;
  const QPointF far(PanelDragTracker::kFarAway.x, PanelDragTracker::kFarAway.y);
  QMouseEvent release(QEvent::MouseButtonRelease, far, content_->mapToGlobal(far), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  release.setTimestamp(static_cast<quint64>(std::llround(timestamp * 1000)));
  deliveringSynthetic_ = true;
  QCoreApplication::sendEvent(content_, &release);
  deliveringSynthetic_ = false;
}

FloatingPanel::FloatingPanel(std::unique_ptr<QWidget> rootView, bool allowsKey)
    : MovablePanel(allowsKey), rootView_(rootView.release()), allowsKey_(allowsKey) {
  if (rootView_) {
    rootView_->setParent(this);
    rootView_->move(0, 0);
    rootView_->resize(rootView_->sizeHint());
    resize(rootView_->sizeHint());
    watchPointerEvents(rootView_);
  }
}

Size FloatingPanel::fittingSize() const {
  const QSize hint = rootView_->sizeHint();
  return {static_cast<double>(hint.width()), static_cast<double>(hint.height())};
}

void FloatingPanel::show(const Rect& below, const PanelGeometry::AnchorOptions& options) {
  if (!rootView_) return;
  const Size size = fittingSize();
  rootView_->resize(rootView_->sizeHint());
  if (keepMovedPosition(size)) return;
  setDesktopFrame(PanelGeometry::placeNextToAnchor(below, size, options, platform::screens()));
  orderFront();
}

Rect FloatingPanel::desktopRect(const Rect& viewRect) const {
  const QPointF topLeft = rootView_
                              ? rootView_->mapToGlobal(QPointF(viewRect.minX(), viewRect.minY()))
                              : QPointF(viewRect.minX(), viewRect.minY());
  return platform::fromQt(QRectF(topLeft, QSizeF(viewRect.width(), viewRect.height())));
}

bool FloatingPanel::event(QEvent* event) {
  // The view asks for a new size (its content changed while shown): keep the top-left corner
  // where the user put the panel; otherwise also keep the whole panel on its screen.
  if (event->type() == QEvent::LayoutRequest && rootView_) {
    const QSize hint = rootView_->sizeHint();
    rootView_->resize(hint);
    if (size() != hint) {
      resize(hint);
      if (isVisible() && !userMoved()) {
        setDesktopFrame(PanelGeometry::keptOnScreen(desktopFrame(), platform::screens()));
      }
    }
  }
  return MovablePanel::event(event);
}

}  // namespace torvik
