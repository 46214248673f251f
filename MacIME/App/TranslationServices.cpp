#include "MacIME/App/TranslationServices.h"

#include <memory>

#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/StyleMemory.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Languages/LangCode.h"
#include "MacIME/App/TranslationAdvice.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

// The candidate bar's, the reply panel's and the commit's road to the translator (cached
// translations and the debounced request for a long first word or a sentence) and to the
// pronunciation chain.
class TranslatorForCandidates final : public SpeechAndTranslation {
 public:
  [[nodiscard]] bool canSpeak() const override { return Pronouncer::shared().canSpeak(); }

  void speak(std::string_view text, std::string_view language, bool automatic,
             int times) override {
    if (auto code = LangCode::fromRawValue(language)) {
      Pronouncer::shared().speak(text, *code, automatic, times);
    }
  }

  void prefetch(const std::vector<std::string>& texts) override {
    Pronouncer::shared().prefetch(texts);
  }

  std::optional<std::string> cachedTranslation(std::string_view text,
                                               std::optional<std::string_view> target) override {
    std::optional<LangCode> code;
    if (target && !(code = LangCode::fromRawValue(*target))) return std::nullopt;
    return MacTranslator::shared().cached(text, code);
  }

  [[nodiscard]] bool canTranslate() const override { return MacAI::shared().serviceConfigured(); }

  [[nodiscard]] std::string setupAdvice() const override {
    return translationSetupAdvice(MacSettings::shared().store()->filePath(),
                                  MacEngine::supportDir() / AIAccess::kTokenFileName);
  }

  void translate(std::string_view text,
                 std::function<void(std::optional<std::string>)> done) override {
    MacTranslator::shared().translate(text, std::nullopt, nullptr, nullptr, std::move(done));
  }
};

}  // namespace

void startTranslationServices() {
  const auto support = MacEngine::supportDir();
  auto store = MacSettings::shared().store();
  TranslatePromptFile::setShared(std::make_shared<TranslatePromptFile>(support));
  ReplyPromptFile::setShared(std::make_shared<ReplyPromptFile>(support));
  MyMessages::Environment messages;
  messages.supportFolder = support;
  MyMessages::setShared(std::make_shared<MyMessages>(std::move(messages)));

  StyleMemory::Environment style;
  style.supportFolder = support;
  style.settings = store;
  style.choices = []() -> std::optional<std::vector<UserLexicon::Choice>> {
    auto* engine = MacEngine::shared();
    if (!engine) return std::nullopt;
    return StyleMemory::allChoices(engine->user());
  };
  StyleMemory::setShared(std::make_shared<StyleMemory>(std::move(style)));

  MacTranslator::Environment translator;
  translator.settings = store;
  translator.supportFolder = support;
  MacTranslator::setShared(std::make_shared<MacTranslator>(std::move(translator)));
  SpeechAndTranslation::setShared(std::make_shared<TranslatorForCandidates>());
}

}  // namespace torvik
