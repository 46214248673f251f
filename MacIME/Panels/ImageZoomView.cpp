#include "MacIME/Panels/ImageZoomView.h"

#include <algorithm>
#include <utility>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/BoxLayout.h"
#include "MacIME/Panels/PanelGeometry.h"

namespace torvik::ImageZoomView {

double scale(Size image, const Rect& visible) {
  if (!(image.width > 0) || !(image.height > 0)) return 0;
  return std::min(
      {1.5, 0.85 * visible.width() / image.width, 0.85 * visible.height() / image.height});
}

const ScreenInfo* screenAt(Point pointer, std::span<const ScreenInfo> screens) {
  for (const ScreenInfo& screen : screens) {
    if (screen.frame.contains(pointer)) return &screen;
  }
  return screens.empty() ? nullptr : &screens.front();
}

std::shared_ptr<const PanelImage> asShownOnScreen(std::shared_ptr<const PanelImage> capture,
                                                  Point pointer,
                                                  std::span<const ScreenInfo> screens) {
  if (!capture) return nullptr;
  const ScreenInfo* screen = screenAt(pointer, screens);
  const double ratio = screen && screen->scale > 0 ? screen->scale : 1;
  if (capture->scale == ratio) return capture;
  auto shown = std::make_shared<PanelImage>(*capture);
  shown->scale = ratio;
  return shown;
}

Rect frame(Size image, Point pointer, std::span<const ScreenInfo> screens) {
  const ScreenInfo* screen = screenAt(pointer, screens);
  const Rect visible = screen ? screen->visibleFrame : PanelGeometry::kFallbackVisibleFrame;
  const double s = std::max(0.0, scale(image, visible));
  const Size size{image.width * s, image.height * s};
  return {{visible.midX() - size.width / 2, visible.midY() - size.height / 2}, size};
}

PanelDrawing draw(std::shared_ptr<const PanelImage> image, Size size,
                  const TextMeasurer& measurer) {
  box::Box view = box::image(std::move(image), size, 10);
  view = box::overlay(std::move(view), 10, {ColorRole::primary, 0.15}, 1);
  // The close mark: a 22-point filled circle, its cross in white and its disc dark.
  const Size mark = measurer.symbolSize("xmark.circle.fill", 22, FontWeight::regular);
  box::Box cross =
      box::symbol(measurer, "xmark", 22 * 0.42, FontWeight::bold, {ColorRole::white, 1});
  box::Box disc = box::background(box::centered(std::move(cross), mark), mark.width / 2,
                                  {ColorRole::black, 0.55});
  auto base = std::move(view.emit);
  view.emit = [base = std::move(base), disc = std::move(disc), size](Point at, PanelDrawing& out) {
    if (base) base(at, out);
    disc.emit({at.x + size.width - 10 - disc.size.width, at.y + 10}, out);
  };
  return box::drawing(box::region(
      std::move(view), {.key = {.action = RegionAction::close}, .help = L("点一下关闭")}));
}

}  // namespace torvik::ImageZoomView
