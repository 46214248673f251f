#include "MacIME/ScreenshotTranslate/ScreenshotBarWidget.h"

#include <array>
#include <utility>

#include "MacIME/Panels/PillBarView.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarView.h"

namespace torvik {

ScreenshotBarWidget::ScreenshotBarWidget(ScreenshotBarModel& model,
                                         std::shared_ptr<const TextMeasurer> measurer,
                                         QWidget* parent)
    : PanelDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  observer_ = model_.observers().add([this] { invalidate(); });
  setMouseTracking(true);
  resize(sizeHint());
}

ScreenshotBarWidget::~ScreenshotBarWidget() { model_.observers().remove(observer_); }

PanelDrawing ScreenshotBarWidget::makeDrawing(const std::optional<RegionKey>& hovered) const {
  return ScreenshotBarView::draw(model_.busy(), *measurer_, hovered);
}

void ScreenshotBarWidget::activate(const HitRegion& region) {
  // In the order of ScreenshotBarView::Button.
  const std::array<const std::function<void()>*, 6> actions = {
      &model_.onTranslate, &model_.onImage, &model_.onExtract,
      &model_.onSummary,   &model_.onAsk,   &model_.onClose};
  PillBarView::activate(region, actions);
}

}  // namespace torvik
