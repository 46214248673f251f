#include "MacIME/Panels/ReplyPanels.h"

#include <utility>

#include "MacIME/Panels/PanelSettings.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyBubbleWidget.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/Panels/TranslationWidget.h"

namespace torvik {

namespace {

std::shared_ptr<const TextMeasurer> orShared(std::shared_ptr<const TextMeasurer> measurer) {
  return measurer ? std::move(measurer) : QtTextMeasurer::shared();
}

std::unique_ptr<FloatingPanel> host(std::unique_ptr<QWidget> view, const char* title) {
  auto panel = std::make_unique<FloatingPanel>(std::move(view));
  panel->setWindowTitle(QString::fromLatin1(title));
  return panel;
}

}  // namespace

std::unique_ptr<FloatingPanel> makeTranslationPanel(TranslationModel& model,
                                                    std::shared_ptr<const TextMeasurer> measurer) {
  return host(std::make_unique<TranslationWidget>(model, orShared(std::move(measurer))),
              "Torvik translation");
}

std::unique_ptr<FloatingPanel> makeReplyPanel(ReplyModel& model,
                                              std::shared_ptr<const TextMeasurer> measurer,
                                              ReplyViewOptions options) {
  if (!options.glossLang) options.glossLang = [] { return panelLearningPair().glossLang(); };
  return host(
      std::make_unique<ReplyWidget>(model, orShared(std::move(measurer)), std::move(options)),
      "Torvik reply");
}

std::unique_ptr<FloatingPanel> makeReplyBubblePanel(ReplyBubbleModel& model,
                                                    std::shared_ptr<const TextMeasurer> measurer) {
  return host(std::make_unique<ReplyBubbleWidget>(model, orShared(std::move(measurer))),
              "Torvik reply bubble");
}

}  // namespace torvik
