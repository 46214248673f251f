#pragma once

#include <cstdint>
#include <memory>

#include "MacIME/ImageTranslate/ImageWordModel.h"
#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The popup's content on screen: draws the model, redraws on every change and turns the speak
// button into onSpeak. `model` must outlive the widget. Main thread.
class ImageWordWidget final : public InteractiveDrawingView {
 public:
  ImageWordWidget(ImageWordModel& model, std::shared_ptr<const TextMeasurer> measurer,
                  QWidget* parent = nullptr);
  ~ImageWordWidget() override;

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;

 private:
  ImageWordModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
