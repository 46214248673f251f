#pragma once

#include <memory>

#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/ReplyView.h"
#include "MacIME/Panels/TextMeasurer.h"
#include "MacIME/Panels/TranslationModel.h"

namespace torvik {

// The floating panels of the sentence-translation card, the reply panel and the reply bubble,
// each hosting its widget over the given model, as the input controller keeps them for the life
// of the process (it creates each on first use, places it with FloatingPanel::show and hides it
// with orderOut). None takes the keyboard focus. Null `measurer`: QtTextMeasurer::shared().
//
// The models must outlive their panels. Main thread; needs a QApplication.
[[nodiscard]] std::unique_ptr<FloatingPanel> makeTranslationPanel(
    TranslationModel& model, std::shared_ptr<const TextMeasurer> measurer = nullptr);

// The reply panel's rows name the gloss language of the user's learning pair, read from the
// shared settings (panelLearningPair()) unless `options` gives another source.
[[nodiscard]] std::unique_ptr<FloatingPanel> makeReplyPanel(
    ReplyModel& model, std::shared_ptr<const TextMeasurer> measurer = nullptr,
    ReplyViewOptions options = {});

[[nodiscard]] std::unique_ptr<FloatingPanel> makeReplyBubblePanel(
    ReplyBubbleModel& model, std::shared_ptr<const TextMeasurer> measurer = nullptr);

}  // namespace torvik
