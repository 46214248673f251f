#pragma once

#include <memory>

#include "MacIME/Panels/PanelDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/SelectionBar/SelectionBarModel.h"

namespace torvik {

// Paints the selection bar of a model (SelectionBarView) and runs a button's action on a click;
// a double click is one click. The model outlives the widget. Main thread.
class SelectionBarWidget final : public PanelDrawingView {
 public:
  SelectionBarWidget(SelectionBarModel& model, std::shared_ptr<const TextMeasurer> measurer,
                     QWidget* parent = nullptr);
  ~SelectionBarWidget() override;

 protected:
  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const override;
  void activate(const HitRegion& region) override;
  // The second press of a double click: a button acts once per double click.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  SelectionBarModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
