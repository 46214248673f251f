#include "MacIME/ImageTranslate/ImageWordWidget.h"

#include <utility>

#include "MacIME/ImageTranslate/ImageWordView.h"

namespace torvik {

ImageWordWidget::ImageWordWidget(ImageWordModel& model,
                                 std::shared_ptr<const TextMeasurer> measurer, QWidget* parent)
    : InteractiveDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  observer_ = model_.addObserver([this] { invalidate(); });
  resize(sizeHint());
}

ImageWordWidget::~ImageWordWidget() { model_.removeObserver(observer_); }

PanelDrawing ImageWordWidget::layout(const PanelViewState&) const {
  return ImageWordView::draw(model_, *measurer_);
}

void ImageWordWidget::activate(const HitRegion& region) {
  if (region.key.action == RegionAction::speakGloss && model_.onSpeak) model_.onSpeak();
}

}  // namespace torvik
