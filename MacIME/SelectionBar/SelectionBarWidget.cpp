#include "MacIME/SelectionBar/SelectionBarWidget.h"

#include <utility>

#include "MacIME/SelectionBar/SelectionBarView.h"

namespace torvik {

SelectionBarWidget::SelectionBarWidget(SelectionBarModel& model,
                                       std::shared_ptr<const TextMeasurer> measurer,
                                       QWidget* parent)
    : PanelDrawingView(parent), model_(model), measurer_(std::move(measurer)) {
  observer_ = model_.observers().add([this] { invalidate(); });
  setMouseTracking(true);
  resize(sizeHint());
}

SelectionBarWidget::~SelectionBarWidget() { model_.observers().remove(observer_); }

PanelDrawing SelectionBarWidget::makeDrawing(const std::optional<RegionKey>& hovered) const {
  return SelectionBarView::draw(model_.canSpeak(), *measurer_, hovered);
}

void SelectionBarWidget::activate(const HitRegion& region) {
  if (region.key.action != RegionAction::tap) return;
  using Button = SelectionBarView::Button;
  const std::function<void()>* action = nullptr;
  switch (static_cast<Button>(region.key.index)) {
    case Button::translate:
      action = &model_.onTranslate;
      break;
    case Button::reply:
      action = &model_.onReply;
      break;
    case Button::summary:
      action = &model_.onSummary;
      break;
    case Button::ask:
      action = &model_.onAsk;
      break;
    case Button::speak:
      action = &model_.onSpeak;
      break;
    case Button::copy:
      action = &model_.onCopy;
      break;
  }
  // A copy: the action may replace the callbacks it belongs to.
  if (action && *action) {
    const std::function<void()> run = *action;
    run();
  }
}

}  // namespace torvik
