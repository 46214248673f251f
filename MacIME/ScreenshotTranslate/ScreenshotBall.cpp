#include "MacIME/ScreenshotTranslate/ScreenshotBall.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

constexpr double kRestingOpacity = 0.88;
constexpr const char* kPlaceX = "screenshotBallX";
constexpr const char* kPlaceY = "screenshotBallY";

double primaryHeight() {
  QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().height() : 900;
}

// Qt's rectangles (y down) in the y-up space the settings store.
platform::Rect upward(const QRect& r) {
  return platform::flippedVertically(
      {{static_cast<double>(r.x()), static_cast<double>(r.y())},
       {static_cast<double>(r.width()), static_cast<double>(r.height())}},
      primaryHeight());
}

std::vector<platform::Rect> visibleFrames() {
  std::vector<platform::Rect> frames;
  for (QScreen* screen : QGuiApplication::screens())
    frames.push_back(upward(screen->availableGeometry()));
  return frames;
}

std::optional<platform::Rect> mainVisible() {
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    return upward(primary->availableGeometry());
  }
  return std::nullopt;
}

QPoint onScreen(platform::Point up) {
  return {static_cast<int>(std::lround(up.x)),
          static_cast<int>(std::lround(primaryHeight() - up.y - ScreenshotBall::kSide))};
}

platform::Point upwardOrigin(QPoint topLeft) {
  return {static_cast<double>(topLeft.x()), primaryHeight() - topLeft.y() - ScreenshotBall::kSide};
}

}  // namespace

class ScreenshotBall::View final : public QWidget {
 public:
  View(std::function<void()> onClick, std::function<void(platform::Point)> onMoved)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint),
        onClick_(std::move(onClick)),
        onMoved_(std::move(onMoved)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("torvik-screenshot-ball"));
    setFixedSize(static_cast<int>(kSide), static_cast<int>(kSide));
    setWindowOpacity(kRestingOpacity);
    setToolTip(QString::fromStdString(L("截图翻译（⌥⌘T）· 拖动可移动")));
    languageObserver_ = L10n::addObserver([this](const std::string&) {
      setToolTip(QString::fromStdString(L("截图翻译（⌥⌘T）· 拖动可移动")));
    });
  }
  ~View() override { L10n::removeObserver(languageObserver_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF fill = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor green = QColor::fromRgbF(0.13f, 0.66f, 0.43f, hovering_ ? 1.0f : 0.95f);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    p.drawEllipse(fill);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1.5));
    p.drawEllipse(fill.adjusted(0.75, 0.75, -0.75, -0.75));
    // A viewfinder with text lines: four corners and three lines, in white.
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF frame(12, 12, 16, 16);
    const double c = 4.5;
    QPainterPath corners;
    for (const auto& [x, y, dx, dy] : {std::tuple{frame.left(), frame.top(), 1.0, 1.0},
                                       std::tuple{frame.right(), frame.top(), -1.0, 1.0},
                                       std::tuple{frame.left(), frame.bottom(), 1.0, -1.0},
                                       std::tuple{frame.right(), frame.bottom(), -1.0, -1.0}}) {
      corners.moveTo(x + dx * c, y);
      corners.lineTo(x, y);
      corners.lineTo(x, y + dy * c);
    }
    p.drawPath(corners);
    for (int i = 0; i < 3; ++i) {
      const double y = frame.top() + 5 + i * 3;
      p.drawLine(QPointF(frame.left() + 4, y), QPointF(frame.right() - (i == 2 ? 7 : 4), y));
    }
  }
  void enterEvent(QEnterEvent*) override {
    hovering_ = true;
    setWindowOpacity(1.0);
    update();
  }
  void leaveEvent(QEvent*) override {
    hovering_ = false;
    setWindowOpacity(kRestingOpacity);
    update();
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    grab_ = e->position().toPoint();
    dragged_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!grab_) return;
    const QPoint origin = e->globalPosition().toPoint() - *grab_;
    // Between consecutive moves, as the ball follows every one.
    if (!dragged_ && (origin - pos()).manhattanLength() > 3) dragged_ = true;
    move(origin);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!grab_ || e->button() != Qt::LeftButton) return;
    grab_.reset();
    if (dragged_) {
      if (onMoved_) onMoved_(upwardOrigin(pos()));
    } else if (onClick_) {
      QTimer::singleShot(0, this, [this] { onClick_(); });
    }
  }

 private:
  std::function<void()> onClick_;
  std::function<void(platform::Point)> onMoved_;
  std::optional<QPoint> grab_;
  bool dragged_ = false;
  bool hovering_ = false;
  uint64_t languageObserver_ = 0;
};

platform::Point ScreenshotBall::clamped(platform::Point p,
                                        const std::vector<platform::Rect>& visibleFrames,
                                        std::optional<platform::Rect> mainVisible) {
  const platform::Point centre{p.x + kSide / 2, p.y + kSide / 2};
  for (const auto& frame : visibleFrames) {
    if (frame.contains(centre)) return p;
  }
  const platform::Rect main = mainVisible.value_or(platform::Rect{{0, 0}, {1440, 900}});
  return {main.maxX() - kSide - 20, main.maxY() - kSide - 220};
}

platform::Point ScreenshotBall::savedOrigin(const platform::SettingsStore& settings,
                                            const std::vector<platform::Rect>& visibleFrames,
                                            std::optional<platform::Rect> mainVisible) {
  if (!settings.object(kPlaceX)) return clamped({-1e9, -1e9}, {}, mainVisible);
  return clamped({settings.doubleValue(kPlaceX), settings.doubleValue(kPlaceY)}, visibleFrames,
                 mainVisible);
}

ScreenshotBall::ScreenshotBall(std::shared_ptr<platform::SettingsStore> settings,
                               std::function<void()> onClick)
    : settings_(std::move(settings)) {
  view_ = std::make_unique<View>(std::move(onClick), [this](platform::Point origin) {
    static_cast<void>(settings_->setDouble(kPlaceX, origin.x));
    static_cast<void>(settings_->setDouble(kPlaceY, origin.y));
  });
  view_->move(onScreen(savedOrigin(*settings_, visibleFrames(), mainVisible())));
}

ScreenshotBall::~ScreenshotBall() = default;

void ScreenshotBall::show() {
  view_->move(onScreen(clamped(upwardOrigin(view_->pos()), visibleFrames(), mainVisible())));
  view_->show();
  view_->raise();
}

void ScreenshotBall::hide() { view_->hide(); }

bool ScreenshotBall::visible() const { return view_->isVisible(); }

QWidget& ScreenshotBall::window() const { return *view_; }

}  // namespace torvik
