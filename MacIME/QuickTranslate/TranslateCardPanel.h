#pragma once

#include <memory>
#include <optional>

#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"
#include "MacIME/QuickTranslate/TranslateCardModel.h"
#include "MacIME/QuickTranslate/TranslateCardWidget.h"

namespace torvik {

// The translate card's window: a floating panel (frameless, on top, never focused) hosting
// TranslateCardWidget over the model, sized to the card and placed below its anchor.
//
// `model` must outlive the panel. Main thread; needs a QApplication.
class TranslateCardPanel final : public CardWindow {
 public:
  explicit TranslateCardPanel(TranslateCardModel& model,
                              std::shared_ptr<const TextMeasurer> measurer = nullptr);
  ~TranslateCardPanel() override;

  [[nodiscard]] bool visible() const override;
  [[nodiscard]] std::optional<platform::Rect> frame() const override;
  void showBelow(const platform::Rect& anchor) override;
  void hide() override;

  [[nodiscard]] FloatingPanel& panel() { return *panel_; }
  [[nodiscard]] TranslateCardWidget& widget() { return *widget_; }

 private:
  std::unique_ptr<FloatingPanel> panel_;
  TranslateCardWidget* widget_ = nullptr;  // owned by the panel
};

}  // namespace torvik
