#include "MacIME/ScreenshotTranslate/RegionPicker.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <utility>

namespace torvik::RegionPicker {
namespace {

constexpr int kMinimumSide = 5;

class Overlay final : public QWidget {
 public:
  Overlay(QScreen* screen, QImage frozen, std::function<void(std::optional<Picked>)> done)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::BypassWindowManagerHint | Qt::Tool),
        frozen_(std::move(frozen)),
        done_(std::move(done)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("torvik-region-pick"));
    setCursor(Qt::CrossCursor);
    setGeometry(screen->geometry());
    setMouseTracking(true);
  }

  void finish(std::optional<Picked> result) {
    if (!done_) return;
    auto done = std::exchange(done_, nullptr);
    releaseMouse();
    releaseKeyboard();
    hide();
    close();
    done(std::move(result));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(rect(), frozen_);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
    if (auto r = current()) {
      const QRectF source(r->x() * frozen_.devicePixelRatio(), r->y() * frozen_.devicePixelRatio(),
                          r->width() * frozen_.devicePixelRatio(),
                          r->height() * frozen_.devicePixelRatio());
      p.drawImage(QRectF(*r), frozen_, source);
      p.setPen(QPen(QColor(0, 122, 255), 2));
      p.drawRect(QRectF(*r).adjusted(-1, -1, 1, 1));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) {
      finish(std::nullopt);
      return;
    }
    from_ = to_ = e->position().toPoint();
    dragging_ = true;
    update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    to_ = e->position().toPoint();
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    to_ = e->position().toPoint();
    dragging_ = false;
    const auto r = current();
    if (!r) {
      finish(std::nullopt);
      return;
    }
    const double ratio = frozen_.devicePixelRatio();
    const QRect pixels(static_cast<int>(r->x() * ratio), static_cast<int>(r->y() * ratio),
                       static_cast<int>(r->width() * ratio), static_cast<int>(r->height() * ratio));
    QImage image = frozen_.copy(pixels);
    image.setDevicePixelRatio(ratio);
    finish(Picked{std::move(image), r->translated(geometry().topLeft())});
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) finish(std::nullopt);
  }
  void closeEvent(QCloseEvent* e) override {
    // Closed by anything else (the session, a second pick): cancelled.
    if (done_) {
      auto done = std::exchange(done_, nullptr);
      done(std::nullopt);
    }
    QWidget::closeEvent(e);
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    // Override-redirect windows get no focus from a window manager: the keys (Esc) and the
    // pointer are grabbed instead.
    grabKeyboard();
    grabMouse();
    activateWindow();
  }

 private:
  [[nodiscard]] std::optional<QRect> current() const {
    if (from_ == to_) return std::nullopt;
    return dragged(from_, to_, rect());
  }

  QImage frozen_;
  std::function<void(std::optional<Picked>)> done_;
  QPoint from_, to_;
  bool dragging_ = false;
};

QPointer<Overlay>& overlay() {
  static QPointer<Overlay> o;
  return o;
}

}  // namespace

std::optional<QRect> dragged(QPoint from, QPoint to, const QRect& bounds) {
  // From corner to corner, the far edges exclusive: a drag of 640 points picks 640 points.
  const QRect r = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                        QSize(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())))
                      .intersected(bounds);
  if (r.width() < kMinimumSide || r.height() < kMinimumSide) return std::nullopt;
  return r;
}

bool picking() { return !overlay().isNull(); }

void pick(std::function<void(std::optional<Picked>)> done) {
  if (auto& o = overlay()) o->finish(std::nullopt);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    done(std::nullopt);
    return;
  }
  // The root window's pixels of this screen (the X server's GetImage under xcb), at the screen's
  // density: the frozen picture the pick is cut from.
  QImage frozen = screen->grabWindow(0).toImage();
  if (frozen.isNull()) {
    done(std::nullopt);
    return;
  }
  frozen.setDevicePixelRatio(screen->devicePixelRatio());
  auto* made = new Overlay(screen, std::move(frozen), std::move(done));
  overlay() = made;
  made->show();
  made->raise();
}

}  // namespace torvik::RegionPicker
