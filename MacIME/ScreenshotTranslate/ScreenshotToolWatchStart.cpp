// The watch for other screenshot tools over the desktop: the X server's window stacking and
// pointer, the desktop's raw events, XTest's Esc and the screenshot bar.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "AppKit/Screens.h"
#include "Events/X11SyntheticKeys.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBar.h"
#include "MacIME/ScreenshotTranslate/ScreenshotToolStart.h"
#include "MacIME/ScreenshotTranslate/ScreenshotToolWatch.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "ScreenCaptureKit/StackedWindows.h"

namespace torvik {
namespace {

constexpr const char* kBarTitle = "torvik-screenshot-bar";

// Root pixels (y down) and desktop points (y up).
double pixelScale() {
  const auto screens = platform::screens();
  return screens.empty() ? 1.0 : screens.front().scale;
}
platform::Point toDesktop(platform::Point root) {
  const double scale = pixelScale();
  return platform::fromQt(QPointF(root.x / scale, root.y / scale));
}
std::vector<platform::Rect> screensInPixels() {
  std::vector<platform::Rect> rects;
  for (const auto& screen : platform::screens()) {
    const QRectF q = platform::toQt(screen.frame);
    rects.push_back({{q.x() * screen.scale, q.y() * screen.scale},
                     {q.width() * screen.scale, q.height() * screen.scale}});
  }
  return rects;
}

// The bar's own window saw a press: the watch need not replay it.
class BarPresses final : public QObject {
 public:
  explicit BarPresses(std::weak_ptr<ScreenshotToolWatch> watch) : watch_(std::move(watch)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window()->windowTitle() == QLatin1String(kBarTitle)) {
        if (auto watch = watch_.lock()) watch->noteBarPress();
      }
    }
    return false;
  }

 private:
  std::weak_ptr<ScreenshotToolWatch> watch_;
};

// A click replayed into the program's own window at `p`, through its event queue.
void clickOwnWindowAt(platform::Point p) {
  const QPoint global = platform::toQt(p).toPoint();
  QWidget* target = QApplication::widgetAt(global);
  if (!target || target->window()->windowTitle() != QLatin1String(kBarTitle)) return;
  const QPointF local = target->mapFromGlobal(QPointF(global));
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QApplication::postEvent(target, new QMouseEvent(type, local, QPointF(global), Qt::LeftButton,
                                                    held, Qt::NoModifier));
  }
}

}  // namespace

void startScreenshotToolWatch() {
  static std::shared_ptr<ScreenshotToolWatch> watch;
  if (watch || !QApplication::instance()) return;
  std::shared_ptr<platform::StackedWindows> stack = platform::StackedWindows::openX11();
  if (!stack) return;
  std::shared_ptr<platform::X11SyntheticKeys> keys = platform::X11SyntheticKeys::open();
  const auto owners = std::make_shared<const std::set<std::string>>(
      ShotToolScan::toolOwners(MacSettings::shared().store()->stringArray("screenshotToolNames")));

  ScreenshotToolWatch::Environment environment;
  environment.leftButtonDown = [stack] {
    const auto pointer = stack->pointer();
    return pointer && pointer->leftDown;
  };
  environment.pointer = [stack] {
    const auto pointer = stack->pointer();
    return toDesktop(pointer ? pointer->location : platform::Point{});
  };
  environment.scan = [stack, owners]() -> std::optional<ShotOverlay> {
    const auto windows = stack->windows();
    if (!windows) return std::nullopt;
    return ShotToolScan::shotOverlay(*windows, screensInPixels(), *owners);
  };
  environment.cardFrame = [] { return TranslateCardFlows::shared().cardFrame(); };
  // Esc goes to the tool only while it has the keyboard: its window is the one typed into, or
  // it holds a grab (which the tool's overlay does while it is up); never to whatever is in
  // front.
  environment.sendEscape = [stack, keys](const ShotOverlay& overlay) {
    if (!keys) return false;
    const auto active = keys->activeWindow();
    const bool focused =
        active &&
        ((overlay.pid > 0 && active->pid == overlay.pid) || active->instance == overlay.owner ||
         active->className == overlay.owner || overlay.windowIDs.contains(active->window));
    if (!focused && !stack->keyboardGrabbed()) return false;
    // The card that the shot just opened stays: this Esc is the tool's.
    if (auto selection = QuickTranslate::shared()) {
      selection->noteOwnKeys(ScreenshotToolWatch::kSwallowEscSeconds);
    }
    return keys->post(platform::X11SyntheticKeys::Key::escape);
  };
  environment.barBusy = [] {
    auto* bar = dynamic_cast<ScreenshotBar*>(&ScreenshotBarFlows::shared());
    return bar && bar->model().busy();
  };
  environment.forwardClick = &clickOwnWindowAt;
  watch = std::make_shared<ScreenshotToolWatch>(std::move(environment));

  std::weak_ptr<ScreenshotToolWatch> weak = watch;
  ScreenshotBarFlows::shared().setDismissShotTool([weak] {
    if (auto self = weak.lock()) self->dismissShotTool(true);
  });
  if (auto* shots = dynamic_cast<ScreenshotTranslation*>(&ScreenshotFeatures::shared())) {
    shots->useToolWatch(
        // The watch keeps monotonic time, the window's hooks wall-clock time.
        [weak] {
          auto self = weak.lock();
          if (!self) return 0.0;
          const auto& clock = platform::Clock::system();
          return self->swallowEscUntil() - clock->monotonic() + clock->now();
        },
        [weak] {
          auto self = weak.lock();
          return self && self->shotOverlayNow().has_value();
        },
        [weak](bool retry) {
          if (auto self = weak.lock()) self->dismissShotTool(retry);
        });
  }
  ShotSignals::watchStopped() = [weak] {
    if (auto self = weak.lock()) self->updateScreenshotWatch();
  };
  if (auto selection = QuickTranslate::shared()) {
    selection->setScreenshotToolActive([weak] {
      auto self = weak.lock();
      return self && self->toolAtWork();
    });
  }
  QCoreApplication::instance()->installEventFilter(new BarPresses(weak));
  platform::InputActivity::shared().addEventListener([weak](const platform::DesktopEvent& event) {
    platform::mainQueue().async([weak, event] {
      if (auto self = weak.lock()) self->handle(event, toDesktop(event.location));
    });
  });
}

}  // namespace torvik
