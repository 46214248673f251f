#include "MacIME/QuickTranslate/TranslateCardModel.h"

#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/QuickTranslate/QuickTranslatorService.h"

namespace torvik {

bool TranslateCardModel::sourceIsEnglish() const {
  return !source_.empty() && !QuickTranslatorService::isMostlyChinese(source_);
}

bool TranslateCardModel::wordsTappable() const {
  return mode_ == Mode::translate && sourceIsEnglish() &&
         text::characterCount(source_) <= kMaxTappableCharacters;
}

bool TranslateCardModel::resultTappable() const {
  return mode_ == Mode::translate && phase_.kind == Phase::Kind::result && !sourceIsEnglish() &&
         !QuickTranslatorService::isMostlyChinese(phase_.text) &&
         text::characterCount(phase_.text) <= kMaxTappableCharacters;
}

bool TranslateCardModel::canSpeak() const {
  return mode_ == Mode::translate && phase_.kind == Phase::Kind::result &&
         QuickTranslator::shared().learningSide(source_, phase_.text).has_value();
}

}  // namespace torvik
