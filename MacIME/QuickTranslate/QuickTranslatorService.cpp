#include "MacIME/QuickTranslate/QuickTranslatorService.h"

#include <unicode/uchar.h>

#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LangDetect.h"
#include "IMECore/Languages/MacLearningPair.h"
#include "IMECore/Text/Text.h"
#include "MacIME/MacServices/StoreStringSettings.h"

namespace torvik {

QuickTranslatorService::QuickTranslatorService(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<QuickTranslatorService*>(this)) {
  if (!environment_.settings) {
    environment_.settings = platform::SettingsStore::shared(MacAI::kSettingsSuite);
  }
  promptStamp_ = TranslatePrompt::revision();
  cachePair_ = readPair();
}

std::string QuickTranslatorService::key(std::string_view text, LangCode target) {
  std::string out(target.rawValue());
  out += '\x01';
  out += text;
  return out;
}

LearningPair QuickTranslatorService::readPair() const {
  StoreStringSettings strings(environment_.settings);
  return MacLearningPair::read(strings, L10n::resolved(), environment_.supportFolder);
}

std::optional<LangCode> QuickTranslatorService::explicitTarget(const LearningPair& pair) const {
  const auto stored = environment_.settings->string(LearningPair::translateTargetKey);
  return pair.translateOverride(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

LangCode QuickTranslatorService::target(std::string_view text) const {
  const LearningPair pair = readPair();
  const std::optional<LangCode> detected = LangDetect::dominant(text);
  if (!detected || *detected == pair.native) return explicitTarget(pair).value_or(pair.learning);
  return pair.native;
}

std::optional<QuickTranslator::Side> QuickTranslatorService::learningSide(
    std::string_view source, std::string_view translated) const {
  const LearningPair pair = readPair();
  const LangCode to = target(source);
  if (to != pair.native && !translated.empty()) return Side{std::string(translated), to};
  if (source.empty()) return std::nullopt;
  const std::optional<LangCode> detected = LangDetect::dominant(source);
  if (!detected) return std::nullopt;
  if (*detected != pair.learning && *detected != explicitTarget(pair)) return std::nullopt;
  return Side{std::string(source), *detected};
}

bool QuickTranslatorService::isMostlyChinese(std::string_view text) {
  int64_t chinese = 0;
  int64_t counted = 0;
  for (const char32_t c : text::scalars(text)) {
    if (c >= 0x3400 && c <= 0x9FFF) {
      ++chinese;
      ++counted;
    } else if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) {
      ++counted;
    }
  }
  return counted > 0 && static_cast<double>(chinese) / static_cast<double>(counted) > 0.3;
}

void QuickTranslatorService::store(const std::string& key, const std::string& translation) {
  cache_[key] = translation;
  if (cache_.size() > kMaxCachedTranslations) cache_.clear();
}

void QuickTranslatorService::translate(std::string_view text, Partial partial,
                                       Completion completion) {
  const std::string cut = text::characterPrefix(text, kMaxSourceCharacters);
  if (environment_.promptFile) {
    environment_.promptFile->reloadIfChanged();
  } else {
    TranslatePromptFile::shared().reloadIfChanged();
  }
  if (promptStamp_ != TranslatePrompt::revision()) {
    promptStamp_ = TranslatePrompt::revision();
    cache_.clear();
  }
  if (const LearningPair pair = readPair(); pair != cachePair_) {
    cachePair_ = pair;
    cache_.clear();
  }
  const LangCode to = target(cut);
  const std::string cacheKey = key(cut, to);
  if (const auto hit = cache_.find(cacheKey); hit != cache_.end()) {
    completion(hit->second);
    return;
  }

  MacAI::ChatRequest request;
  request.system = TranslatePrompt::system(to, cachePair_);
  request.user = cut;
  request.kind = "qtranslate";
  request.onPartial = std::move(partial);
  const std::weak_ptr<QuickTranslatorService*> self = self_;
  AICompletion done = [self, cacheKey,
                       completion = std::move(completion)](AIResult result) mutable {
    // A translation that lands after the cache was emptied is still stored: it is current.
    if (const auto alive = self.lock(); alive && result) (*alive)->store(cacheKey, *result);
    completion(std::move(result));
  };
  if (environment_.chat) {
    environment_.chat(std::move(request), std::move(done));
  } else {
    MacAI::shared().chat(std::move(request), std::move(done));
  }
}

void QuickTranslatorService::translate(std::string_view text,
                                       std::function<void(std::optional<std::string>)> completion) {
  translate(text, nullptr, [completion = std::move(completion)](AIResult result) {
    if (completion)
      completion(result ? std::optional<std::string>(std::move(*result)) : std::nullopt);
  });
}

}  // namespace torvik
