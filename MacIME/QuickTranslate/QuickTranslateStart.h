#pragma once

namespace torvik {

class QuickTranslatorService;

// Installs the selection's translation service (as the process's QuickTranslator, so that the
// sentence translation and the Command-tap swaps use it too), the word look-up over the program's
// resource folder, and the translate card with its flows (as TranslateCardFlows::shared(), which
// the selection controller opens). Main thread, once at start-up, after the AI service and the
// translation prompt files are set up; needs the QApplication.
void startQuickTranslateCard();

// The translation service startQuickTranslateCard() installed, for the callers that follow its
// stream; null before the start and after the stop.
[[nodiscard]] QuickTranslatorService* startedQuickTranslator();

// Undoes startQuickTranslateCard() while the QApplication still stands.
void stopQuickTranslateCard();

}  // namespace torvik
