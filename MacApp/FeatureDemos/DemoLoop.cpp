#include "MacApp/FeatureDemos/DemoLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <cmath>

namespace torvik {

namespace DemoClock {
namespace {
std::optional<double>& slot() {
  static std::optional<double> seconds;
  return seconds;
}
}  // namespace

std::optional<double> still() { return slot(); }
void setStill(std::optional<double> seconds) { slot() = seconds; }
}  // namespace DemoClock

double restFrame(double cycle) { return cycle - 0.4; }

DemoFrame demoFrame(double cycle, std::optional<double> demoTime, std::optional<double> still,
                    std::optional<double> playingSince, double now) {
  if (const auto fixed = demoTime ? demoTime : still) {
    return {DemoMode::fixed, std::fmod(*fixed, cycle)};
  }
  if (!playingSince) return {DemoMode::resting, restFrame(cycle)};
  const double elapsed = now - *playingSince;
  // NaN from a broken clock counts as the start, like a start still to come.
  return {DemoMode::playing, elapsed > 0 ? std::fmod(elapsed, cycle) : 0.0};
}

bool demoTicks(DemoMode mode, bool shown, bool appVisible) {
  return mode == DemoMode::playing && shown && appVisible;
}

AppVisibility& AppVisibility::shared() {
  // Never destroyed: demos may still ask while the application object goes away.
  static auto* instance = new AppVisibility;
  return *instance;
}

AppVisibility::AppVisibility() {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
  update();
}

bool AppVisibility::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      // The window's own state changes after the event is handled: look once it has.
      if (!pending_ && watched->isWindowType()) {
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              pending_ = false;
              update();
            },
            Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return false;
}

void AppVisibility::update() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  bool seen = false;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible() && window->isExposed() &&
        !(window->windowStates() & Qt::WindowMinimized)) {
      seen = true;
      break;
    }
  }
  // Without any window (a snapshot drawn off screen) nothing is playing to pause.
  if (QGuiApplication::topLevelWindows().isEmpty()) seen = true;
  store(seen);
}

void AppVisibility::store(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  emit changed(visible_);
}

void paintDemoStage(QPainter& painter, const QPalette& palette, const DemoScene& scene,
                    double width, double t) {
  const QRectF stage(0, 0, width, DemoLoop::kStageHeight);
  QPainterPath shape;
  shape.addRoundedRect(stage, 10, 10);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, palette.color(QPalette::Base));
  painter.setClipPath(shape);
  if (scene.paint) {
    painter.save();
    scene.paint(painter, palette, width, t);
    painter.restore();
  }
  painter.setClipping(false);
  QColor edge = palette.color(QPalette::WindowText);
  edge.setAlphaF(0.08f);
  painter.setPen(QPen(edge, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(stage.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
  painter.restore();
}

DemoLoop::DemoLoop(DemoScene scene, QWidget* parent, std::shared_ptr<const platform::Clock> clock)
    : QWidget(parent), scene_(std::move(scene)), clock_(std::move(clock)) {
  setFixedHeight(kStageHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A click on the demo is a click on the card that holds it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval((1000 + kDemoFramesPerSecond - 1) / kDemoFramesPerSecond);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  connect(&AppVisibility::shared(), &AppVisibility::changed, this, [this] {
    pace();
    update();
  });
}

void DemoLoop::setDemoTime(std::optional<double> seconds) {
  demoTime_ = seconds;
  pace();
  update();
}

void DemoLoop::setPlayingSince(std::optional<double> monotonicSeconds) {
  playingSince_ = monotonicSeconds;
  pace();
  update();
}

DemoFrame DemoLoop::frame() const {
  return demoFrame(scene_.cycle, demoTime_, DemoClock::still(), playingSince_, clock_->monotonic());
}

QSize DemoLoop::sizeHint() const { return {300, kStageHeight}; }

void DemoLoop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDemoStage(painter, palette(), scene_, width(), frame().time);
}

void DemoLoop::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shown_ = true;
  pace();
}

void DemoLoop::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Also sent when an ancestor hides (the page is switched away); isVisible() may still say
  // true while the event is delivered.
  shown_ = false;
  pace();
}

void DemoLoop::pace() {
  const bool run = demoTicks(frame().mode, shown_, AppVisibility::shared().visible());
  if (run && !timer_.isActive()) timer_.start();
  if (!run) timer_.stop();
}

}  // namespace torvik
