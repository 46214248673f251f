#pragma once

#include <memory>

#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The "帮我回复" bubble on screen (ReplyBubbleView): a click calls the model's onTap, a drag of
// 3 points or more onDrag on every move and onDragEnd at its end.
//
// `model` must outlive the widget. Main thread.
class ReplyBubbleWidget final : public InteractiveDrawingView {
 public:
  ReplyBubbleWidget(ReplyBubbleModel& model, std::shared_ptr<const TextMeasurer> measurer,
                    QWidget* parent = nullptr);

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;
  void dragChanged() override;
  void dragEnded() override;

 private:
  ReplyBubbleModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
};

}  // namespace torvik
