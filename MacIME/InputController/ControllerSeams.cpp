#include "MacIME/InputController/ControllerSeams.h"

#include <array>

namespace torvik {
namespace {

template <typename T>
std::shared_ptr<T>& slot() {
  static std::shared_ptr<T> instance = std::make_shared<T>();
  return instance;
}

template <typename T>
void install(std::shared_ptr<T> value) {
  slot<T>() = value ? std::move(value) : std::make_shared<T>();
}

}  // namespace

InTextFeatures& InTextFeatures::shared() { return *slot<InTextFeatures>(); }
void InTextFeatures::setShared(std::shared_ptr<InTextFeatures> features) {
  install(std::move(features));
}

bool InTextFeatures::isSentenceTerminator(std::string_view character) const {
  static constexpr std::array<std::string_view, 8> kTerminators = {"。", "！", "？", "…",
                                                                   ".",  "!",  "?",  "；"};
  for (auto terminator : kTerminators) {
    if (character == terminator) return true;
  }
  return false;
}

SpeechAndTranslation& SpeechAndTranslation::shared() { return *slot<SpeechAndTranslation>(); }
void SpeechAndTranslation::setShared(std::shared_ptr<SpeechAndTranslation> service) {
  install(std::move(service));
}

OnlineSuggestions& OnlineSuggestions::shared() { return *slot<OnlineSuggestions>(); }
void OnlineSuggestions::setShared(std::shared_ptr<OnlineSuggestions> suggestions) {
  install(std::move(suggestions));
}

UpdateNotices& UpdateNotices::shared() { return *slot<UpdateNotices>(); }
void UpdateNotices::setShared(std::shared_ptr<UpdateNotices> notices) {
  install(std::move(notices));
}

}  // namespace torvik
