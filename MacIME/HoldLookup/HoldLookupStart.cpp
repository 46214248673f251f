// The hold-to-look-up over the desktop: the X11 overlay, the popup, screen grabs of Qt's screen
// and recognition on the screen recognition queue.

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/HoldLookup/HoldLookupOverlayWindow.h"
#include "MacIME/HoldLookup/HoldLookupPopupPanel.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik {
namespace {

platform::Logger& holdLog() {
  static platform::Logger log("holdlookup");
  return log;
}

// Stands in when the display refuses a second connection: nothing is shown.
class InertOverlay final : public HoldLookupOverlay {
 public:
  void show(const platform::Rect& frame) override { frame_ = frame; }
  void hide() override {}
  [[nodiscard]] bool visible() const override { return false; }
  [[nodiscard]] platform::Rect frame() const override { return frame_; }
  void redraw() override {}

 private:
  platform::Rect frame_{};
};

// The grab is taken at once, on the main thread, before any new mark of this turn is painted;
// the recognition runs on the queue that owns the recogniser.
void recognizeArea(platform::Rect area,
                   std::function<void(std::optional<HoldLookup::Recognized>)> completion) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRectF q = platform::toQt(area);
  QImage image;
  if (screen) {
    image = screen
                ->grabWindow(0, static_cast<int>(q.x()), static_cast<int>(q.y()),
                             static_cast<int>(q.width()), static_cast<int>(q.height()))
                .toImage();
  }
  if (image.isNull()) {
    holdLog().info("取词: 截不到屏幕");
    platform::mainQueue().async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  ScreenContext::recognitionQueue().async(
      [image = std::move(image), completion = std::move(completion)]() mutable {
        HoldLookup::Recognized recognized{
            .blocks = ImageTranslate::group(ImageTranslate::recognize(image)),
            .imageSize = {static_cast<double>(image.width()), static_cast<double>(image.height())}};
        platform::mainQueue().async(
            [recognized = std::move(recognized), completion = std::move(completion)]() mutable {
              completion(std::move(recognized));
            });
      });
}

}  // namespace

void HoldLookup::start() {
  if (shared() || !QGuiApplication::primaryScreen() ||
      QGuiApplication::platformName() != QStringLiteral("xcb")) {
    return;
  }
  Environment environment;
  environment.pointer = [] { return platform::fromQt(QPointF(QCursor::pos())); };
  environment.screens = [] { return platform::screens(); };
  environment.recognize = &recognizeArea;
  environment.makeOverlay = [](HoldLookupView& view) -> std::unique_ptr<HoldLookupOverlay> {
    if (auto overlay = makeX11HoldLookupOverlay(view)) return overlay;
    holdLog().error("取词: 连不上显示，取词层不会出现");
    return std::make_unique<InertOverlay>();
  };
  environment.popup = std::make_shared<HoldLookupPopupPanel>();
  auto controller = std::make_shared<HoldLookup>(std::move(environment));
  setShared(controller);
  std::weak_ptr<HoldLookup> weak = controller;
  platform::InputActivity::shared().addEventListener([weak](const platform::DesktopEvent& event) {
    platform::mainQueue().async([weak, event] {
      if (auto self = weak.lock()) self->handle(event);
    });
  });
  holdLog().info("取词: 开始听取词键");
}

}  // namespace torvik
