#include "MacIME/QuickTranslate/TranslateCardPanel.h"

#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

TranslateCardPanel::TranslateCardPanel(TranslateCardModel& model,
                                       std::shared_ptr<const TextMeasurer> measurer) {
  if (!measurer) measurer = QtTextMeasurer::shared();
  auto widget = std::make_unique<TranslateCardWidget>(model, std::move(measurer));
  widget_ = widget.get();
  panel_ = std::make_unique<FloatingPanel>(std::move(widget));
  panel_->setObjectName("TranslateCard");
  panel_->setWindowTitle("torvik-translate-card");
}

TranslateCardPanel::~TranslateCardPanel() = default;

bool TranslateCardPanel::visible() const { return panel_->isVisible(); }

std::optional<platform::Rect> TranslateCardPanel::frame() const { return panel_->desktopFrame(); }

void TranslateCardPanel::showBelow(const platform::Rect& anchor) {
  panel_->show(anchor, {.gap = 12, .preferAbove = false, .leading = 0});
}

void TranslateCardPanel::hide() { panel_->orderOut(); }

}  // namespace torvik
