#include "MacIME/InputController/ControllerSeams.h"

#include "MacIME/InTextTranslation/SentenceText.h"
#include "MacIME/InputController/SeamSlot.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

InTextFeatures& InTextFeatures::shared() { return *seam::slot<InTextFeatures>(); }
void InTextFeatures::setShared(std::shared_ptr<InTextFeatures> features) {
  seam::install(std::move(features));
}

bool InTextFeatures::isSentenceTerminator(std::string_view character) const {
  return SentenceText::isTerminator(character);
}

void InTextFeatures::setSentenceTranslation(TorvikInputController&, bool on) {
  MacSettings::shared().d().setBool("sentenceTranslation", on);
}

SpeechAndTranslation& SpeechAndTranslation::shared() { return *seam::slot<SpeechAndTranslation>(); }
void SpeechAndTranslation::setShared(std::shared_ptr<SpeechAndTranslation> service) {
  seam::install(std::move(service));
}

OnlineSuggestions& OnlineSuggestions::shared() { return *seam::slot<OnlineSuggestions>(); }
void OnlineSuggestions::setShared(std::shared_ptr<OnlineSuggestions> suggestions) {
  seam::install(std::move(suggestions));
}

UpdateNotices& UpdateNotices::shared() { return *seam::slot<UpdateNotices>(); }
void UpdateNotices::setShared(std::shared_ptr<UpdateNotices> notices) {
  seam::install(std::move(notices));
}

}  // namespace torvik
