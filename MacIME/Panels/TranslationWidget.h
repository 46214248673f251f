#pragma once

#include <cstdint>
#include <memory>

#include "MacIME/Panels/InteractiveDrawingView.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {

// The sentence-translation card on screen: draws the model through TranslationView and redraws
// on every change of it. A click on the translation calls onCopy, the buttons onSpeak, onDisable
// and onClose, and a drag on the card onDrag and onDragEnd; the widget never writes the model.
//
// `model` must outlive the widget. Main thread.
class TranslationWidget final : public InteractiveDrawingView {
 public:
  TranslationWidget(TranslationModel& model, std::shared_ptr<const TextMeasurer> measurer,
                    QWidget* parent = nullptr);
  ~TranslationWidget() override;

 protected:
  [[nodiscard]] PanelDrawing layout(const PanelViewState& state) const override;
  void activate(const HitRegion& region) override;
  void dragChanged() override;
  void dragEnded() override;

 private:
  TranslationModel& model_;
  std::shared_ptr<const TextMeasurer> measurer_;
  uint64_t observer_ = 0;
};

}  // namespace torvik
