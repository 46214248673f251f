#include "MacIME/Panels/ReplyBubbleWidget.h"

#include <utility>

#include "MacIME/Panels/ReplyBubbleView.h"

namespace torvik {

ReplyBubbleWidget::ReplyBubbleWidget(ReplyBubbleModel& model,
                                     std::shared_ptr<const TextMeasurer> measurer, QWidget* parent)
    : InteractiveDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  resize(sizeHint());
}

PanelDrawing ReplyBubbleWidget::layout(const PanelViewState&) const {
  return ReplyBubbleView::draw(*measurer_);
}

void ReplyBubbleWidget::activate(const HitRegion& region) {
  if (region.key.action == RegionAction::tap && model_.onTap) model_.onTap();
}

void ReplyBubbleWidget::dragChanged() {
  if (model_.onDrag) model_.onDrag();
}

void ReplyBubbleWidget::dragEnded() {
  if (model_.onDragEnd) model_.onDragEnd();
}

}  // namespace torvik
