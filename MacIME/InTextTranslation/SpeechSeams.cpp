#include "MacIME/InTextTranslation/SpeechSeams.h"

#include "IMECore/AI/MacTranslator.h"
#include "IMECore/Text/Text.h"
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

LangCode QuickTranslator::target(std::string_view text) const {
  return MacTranslator::shared().target(text);
}

void QuickTranslator::translate(std::string_view text,
                                std::function<void(std::optional<std::string>)> completion) {
  constexpr int64_t kLimit = 4000;
  const std::string head = text::characterPrefix(text, kLimit);
  MacTranslator::shared().translate(head, target(head), nullptr, nullptr, std::move(completion));
}

}  // namespace torvik
