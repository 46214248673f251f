#include "MacIME/QuickTranslate/QuickTranslateStart.h"

#include <memory>

#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/QuickTranslate/QuickTranslateCard.h"
#include "MacIME/QuickTranslate/TranslateCardPanel.h"

namespace torvik {

namespace {

// Kept here for the life of the process: the seams hold the same objects, borrowed by the card.
std::shared_ptr<QuickTranslatorService>& translator() {
  static std::shared_ptr<QuickTranslatorService> instance;
  return instance;
}

}  // namespace

void startQuickTranslateCard() {
  QuickTranslatorService::Environment environment;
  environment.settings = MacSettings::shared().store();
  environment.supportFolder = MacEngine::supportDir();
  translator() = std::make_shared<QuickTranslatorService>(std::move(environment));
  QuickTranslator::setShared(translator());

  auto model = std::make_unique<TranslateCardModel>();
  auto window = std::make_unique<TranslateCardPanel>(*model);
  QuickTranslateCard::Environment card;
  card.translator = translator().get();
  card.lookup = &WordLookup::shared();
  TranslateCardFlows::setShared(
      std::make_shared<QuickTranslateCard>(std::move(card), std::move(model), std::move(window)));
}

QuickTranslatorService* startedQuickTranslator() { return translator().get(); }

void stopQuickTranslateCard() {
  TranslateCardFlows::setShared(nullptr);
  QuickTranslator::setShared(nullptr);
  translator().reset();
}

}  // namespace torvik
