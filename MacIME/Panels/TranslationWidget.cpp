#include "MacIME/Panels/TranslationWidget.h"

#include <utility>

#include "MacIME/Panels/TranslationView.h"

namespace torvik {

namespace {

void call(const std::function<void()>& callback) {
  if (callback) callback();
}

}  // namespace

TranslationWidget::TranslationWidget(TranslationModel& model,
                                     std::shared_ptr<const TextMeasurer> measurer, QWidget* parent)
    : InteractiveDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  observer_ = model_.addObserver([this] { invalidate(); });
  resize(sizeHint());
}

TranslationWidget::~TranslationWidget() { model_.removeObserver(observer_); }

PanelDrawing TranslationWidget::layout(const PanelViewState& state) const {
  return TranslationView::draw(model_, *measurer_, state);
}

void TranslationWidget::activate(const HitRegion& region) {
  switch (region.key.action) {
    case RegionAction::copy:
      call(model_.onCopy);
      break;
    case RegionAction::speak:
      call(model_.onSpeak);
      break;
    case RegionAction::disable:
      call(model_.onDisable);
      break;
    case RegionAction::close:
      call(model_.onClose);
      break;
    default:
      break;
  }
}

void TranslationWidget::dragChanged() { call(model_.onDrag); }
void TranslationWidget::dragEnded() { call(model_.onDragEnd); }

}  // namespace torvik
