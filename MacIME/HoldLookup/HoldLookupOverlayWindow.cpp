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
#include "IMECore/L10n/L10n.h"

// Last: Xlib's macros (Bool, Status, None …) would break the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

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
  X11Overlay(HoldLookupView& view, Display* display) : view_(view), display_(display) {
    const int screen = DefaultScreen(display_);
    const Atom cm = XInternAtom(display_, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    composited_ = XGetSelectionOwner(display_, cm) != None;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(display_, window_, "torvik-hold-lookup");
    arrow_ = XCreateFontCursor(display_, XC_left_ptr);
    beam_ = XCreateFontCursor(display_, XC_xterm);
    XDefineCursor(display_, window_, arrow_);
    XFlush(display_);
    marks_ = std::make_unique<MarksWidget>(view_, composited_);
    notifier_ =
        std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    view_.setRedraw([this] { redraw(); });
  }

  ~X11Overlay() override {
    view_.setRedraw(nullptr);
    notifier_.reset();
    marks_.reset();
    XFreeCursor(display_, arrow_);
    XFreeCursor(display_, beam_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  void show(const platform::Rect& frame) override {
    frame_ = frame;
    const QRectF q = platform::toQt(frame);
    const double scale = pixelScale();
    XMoveResizeWindow(display_, window_, static_cast<int>(q.x() * scale),
                      static_cast<int>(q.y() * scale),
                      static_cast<unsigned>(std::max(1.0, q.width() * scale)),
                      static_cast<unsigned>(std::max(1.0, q.height() * scale)));
    XMapRaised(display_, window_);
    XFlush(display_);
    shown_ = true;
    marks_->setGeometry(q.toRect());
    redraw();
  }

  void hide() override {
    shown_ = false;
    XUnmapWindow(display_, window_);
    XFlush(display_);
    marks_->hide();
  }

  [[nodiscard]] bool visible() const override { return shown_; }
  [[nodiscard]] platform::Rect frame() const override { return frame_; }

  void redraw() override {
    const Cursor wanted = view_.cursor() == HoldLookupView::Cursor::iBeam ? beam_ : arrow_;
    if (wanted != shownCursor_) {
      XDefineCursor(display_, window_, wanted);
      XFlush(display_);
      shownCursor_ = wanted;
    }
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
    // Only the newest of a run of moves matters; presses and releases keep their order.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (!shown_) continue;
      switch (event.type) {
        case MotionNotify: {
          while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
          }
          const auto [p, screen] = points(event.xmotion.x_root, event.xmotion.y_root);
          if (event.xmotion.state & Button1Mask) {
            view_.mouseDragged(p, screen);
          } else {
            view_.mouseMoved(p, screen);
          }
          break;
        }
        case ButtonPress:
          if (event.xbutton.button == Button1) {
            view_.mouseDown(points(event.xbutton.x_root, event.xbutton.y_root).first);
          }
          break;
        case ButtonRelease:
          if (event.xbutton.button == Button1) {
            view_.mouseUp(points(event.xbutton.x_root, event.xbutton.y_root).first);
          }
          break;
        default:
          break;
      }
    }
  }

  HoldLookupView& view_;
  Display* display_;
  bool composited_ = false;
  Window window_ = 0;
  Cursor arrow_ = 0;
  Cursor beam_ = 0;
  Cursor shownCursor_ = 0;
  std::unique_ptr<MarksWidget> marks_;
  std::unique_ptr<QSocketNotifier> notifier_;
  platform::Rect frame_{};
  bool shown_ = false;
  bool applyQueued_ = false;
};

}  // namespace

std::unique_ptr<HoldLookupOverlay> makeX11HoldLookupOverlay(HoldLookupView& view) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::make_unique<X11Overlay>(view, display);
}

}  // namespace torvik
