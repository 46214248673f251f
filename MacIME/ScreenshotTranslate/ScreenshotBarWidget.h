#pragma once

#include <memory>

#include "MacIME/Panels/PanelDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarModel.h"

namespace torvik {

// Paints the screenshot bar of a model (ScreenshotBarView) and runs a button's action on a
// click. The model outlives the widget. Main thread.
class ScreenshotBarWidget final : public PanelDrawingView {
 public:
  ScreenshotBarWidget(ScreenshotBarModel& model, std::shared_ptr<const TextMeasurer> measurer,
                      QWidget* parent = nullptr);
  ~ScreenshotBarWidget() override;

  // The action of the button at `region`, run as a click would (also for tests).
  void activate(const HitRegion& region) override;

 protected:
  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const override;

 private:
  ScreenshotBarModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
