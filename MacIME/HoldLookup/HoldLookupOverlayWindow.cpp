#include "MacIME/HoldLookup/HoldLookupOverlayWindow.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "AppKit/Screens.h"
#include "Events/X11PointerWindow.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

const QColor kAccent(33, 168, 110);  // 0.13, 0.66, 0.43

QFont badgeFont() {
  QFont font;
  font.setPixelSize(11);
  font.setWeight(QFont::DemiBold);
  return font;
}

QString badgeText() { return QString::fromStdString(L("识别中…")); }

platform::Size badgeTextSize() {
  const QFontMetricsF metrics(badgeFont());
  return {metrics.horizontalAdvance(badgeText()), metrics.height()};
}

QRectF qtRect(const platform::Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

// The marks, over the overlay's frame in the view's coordinates (which are the widget's).
class MarksWidget final : public QWidget {
 public:
  MarksWidget(const HoldLookupView& view, bool composited)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::BypassWindowManagerHint | Qt::WindowTransparentForInput |
                             Qt::WindowDoesNotAcceptFocus),
        view_(view),
        composited_(composited) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, composited);
    setWindowTitle("torvik-hold-lookup-marks");
  }

  // Shows the marks of the view now (hidden when there are none).
  void apply(bool overlayShown) {
    const auto marks = view_.marks(badgeTextSize());
    if (!overlayShown || marks.empty()) {
      hide();
      return;
    }
    if (!composited_) {
      QRegion region;
      for (const auto& mark : marks) {
        const QRect outer = qtRect(mark.rect).toAlignedRect().adjusted(-1, -1, 1, 1);
        // A highlight is only its outline here: the word inside must show through.
        region += mark.kind == HoldLookupView::Mark::Kind::selection
                      ? QRegion(outer).subtracted(QRegion(outer.adjusted(4, 4, -4, -4)))
                      : QRegion(outer);
      }
      setMask(region);
    }
    if (!isVisible()) show();
    raise();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& mark : view_.marks(badgeTextSize())) {
      const QRectF r = qtRect(mark.rect);
      switch (mark.kind) {
        case HoldLookupView::Mark::Kind::selection: {
          if (composited_) {
            QColor tint = kAccent;
            tint.setAlphaF(0.28);
            QPainterPath path;
            path.addRoundedRect(r, 3, 3);
            painter.fillPath(path, tint);
          } else {
            // Opaque without a compositor: an outline keeps the word readable.
            painter.setPen(QPen(kAccent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
          }
          break;
        }
        case HoldLookupView::Mark::Kind::underline:
          painter.fillRect(r, kAccent);
          break;
        case HoldLookupView::Mark::Kind::badge: {
          QPainterPath path;
          path.addRoundedRect(r, r.height() / 2, r.height() / 2);
          painter.fillPath(path, kAccent);
          painter.setPen(Qt::white);
          painter.setFont(badgeFont());
          painter.drawText(r.adjusted(6, 3, -6, -3), Qt::AlignLeft | Qt::AlignTop, badgeText());
          break;
        }
      }
    }
  }

 private:
  const HoldLookupView& view_;
  bool composited_;
};

class X11Overlay final : public HoldLookupOverlay {
 public:
  X11Overlay(HoldLookupView& view, std::unique_ptr<platform::X11PointerWindow> window)
      : view_(view), window_(std::move(window)) {
    marks_ = std::make_unique<MarksWidget>(view_, window_->composited());
    notifier_ = std::make_unique<QSocketNotifier>(window_->connectionFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    view_.setRedraw([this] { redraw(); });
  }

  ~X11Overlay() override {
    view_.setRedraw(nullptr);
    notifier_.reset();
    marks_.reset();
  }

  void show(const platform::Rect& frame) override {
    frame_ = frame;
    const QRectF q = platform::toQt(frame);
    const double scale = pixelScale();
    window_->show(static_cast<int>(q.x() * scale), static_cast<int>(q.y() * scale),
                  static_cast<unsigned>(std::max(1.0, q.width() * scale)),
                  static_cast<unsigned>(std::max(1.0, q.height() * scale)));
    shown_ = true;
    marks_->setGeometry(q.toRect());
    redraw();
  }

  void hide() override {
    shown_ = false;
    window_->hide();
    marks_->hide();
  }

  [[nodiscard]] bool visible() const override { return shown_; }
  [[nodiscard]] platform::Rect frame() const override { return frame_; }

  void redraw() override {
    window_->setCursor(view_.cursor() == HoldLookupView::Cursor::iBeam
                           ? platform::X11PointerWindow::Cursor::iBeam
                           : platform::X11PointerWindow::Cursor::arrow);
    // Applied on the next turn: a screen capture started in the same turn sees no new mark.
    if (applyQueued_) return;
    applyQueued_ = true;
    QTimer::singleShot(0, marks_.get(), [this] {
      applyQueued_ = false;
      marks_->apply(shown_);
    });
  }

 private:
  static double pixelScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
  }

  // Root pixels to desktop points, and those to the view's coordinates.
  std::pair<platform::Point, platform::Point> points(int rootX, int rootY) const {
    const double scale = pixelScale();
    const platform::Point screen = platform::fromQt(QPointF(rootX / scale, rootY / scale));
    return {toView(screen, frame_), screen};
  }

  void readEvents() {
    using Kind = platform::X11PointerWindow::PointerEvent::Kind;
    window_->readEvents([this](const platform::X11PointerWindow::PointerEvent& event) {
      if (!shown_) return;
      const auto [p, screen] = points(event.rootX, event.rootY);
      switch (event.kind) {
        case Kind::moved:
          if (event.leftHeld) {
            view_.mouseDragged(p, screen);
          } else {
            view_.mouseMoved(p, screen);
          }
          break;
        case Kind::pressed:
          view_.mouseDown(p);
          break;
        case Kind::released:
          view_.mouseUp(p);
          break;
      }
    });
  }

  HoldLookupView& view_;
  std::unique_ptr<platform::X11PointerWindow> window_;
  std::unique_ptr<MarksWidget> marks_;
  std::unique_ptr<QSocketNotifier> notifier_;
  platform::Rect frame_{};
  bool shown_ = false;
  bool applyQueued_ = false;
};

}  // namespace

std::unique_ptr<HoldLookupOverlay> makeX11HoldLookupOverlay(HoldLookupView& view) {
  auto window = platform::X11PointerWindow::open("torvik-hold-lookup");
  if (!window) return nullptr;
  return std::make_unique<X11Overlay>(view, std::move(window));
}

}  // namespace torvik
