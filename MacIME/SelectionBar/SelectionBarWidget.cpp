#include "MacIME/SelectionBar/SelectionBarWidget.h"

#include <QMouseEvent>
#include <array>
#include <utility>

#include "MacIME/Panels/PillBarView.h"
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
  // In the order of SelectionBarView::Button.
  const std::array<const std::function<void()>*, 6> actions = {&model_.onTranslate, &model_.onReply,
                                                               &model_.onSummary,   &model_.onAsk,
                                                               &model_.onSpeak,     &model_.onCopy};
  PillBarView::activate(region, actions);
}

void SelectionBarWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Each button opens something (a card, the Ask window) or copies: a double click means it
  // once, not twice.
  event->accept();
}

}  // namespace torvik
