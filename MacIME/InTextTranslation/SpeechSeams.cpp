#include "MacIME/InTextTranslation/SpeechSeams.h"

#include "MacIME/InputController/SeamSlot.h"

namespace torvik {

Pronouncer& Pronouncer::shared() { return *seam::slot<Pronouncer>(); }
void Pronouncer::setShared(std::shared_ptr<Pronouncer> pronouncer) {
  seam::install(std::move(pronouncer));
}

QuickTranslator& QuickTranslator::shared() { return *seam::slot<QuickTranslator>(); }
void QuickTranslator::setShared(std::shared_ptr<QuickTranslator> translator) {
  seam::install(std::move(translator));
}

}  // namespace torvik
