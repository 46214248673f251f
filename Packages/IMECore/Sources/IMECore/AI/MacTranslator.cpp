#include "IMECore/AI/MacTranslator.h"

#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/SharedInstance.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LangDetect.h"
#include "IMECore/Languages/MacLearningPair.h"
#include "IMECore/Text/TraditionalText.h"

namespace torvik {

namespace {

SharedInstance<MacTranslator>& slot() {
  static SharedInstance<MacTranslator> instance;
  return instance;
}

// The pair reader's view of the settings store.
class SuiteStrings final : public StringSettings {
 public:
  explicit SuiteStrings(platform::SettingsStore& store) : store_(store) {}
  [[nodiscard]] std::optional<std::string> string(std::string_view key) const override {
    return store_.string(key);
  }
  void setString(std::string_view key, std::string_view value) override {
    // The store logs a failed write; the pair still holds for this call.
    (void)store_.setString(key, value);
  }

 private:
  platform::SettingsStore& store_;
};

void mark(const std::shared_ptr<const SentenceTranslationTrace>& trace, std::string_view stage) {
  if (trace) trace->mark(stage);
}

}  // namespace

MacTranslator::MacTranslator(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<MacTranslator*>(this)) {
  if (!environment_.settings) {
    environment_.settings = platform::SettingsStore::shared(MacAI::kSettingsSuite);
  }
  stamp_ = {TranslatePrompt::revision(), readPair()};
}

MacTranslator& MacTranslator::shared() {
  return slot().get([] { return std::make_shared<MacTranslator>(Environment{}); });
}

void MacTranslator::setShared(std::shared_ptr<MacTranslator> instance) {
  slot().set(std::move(instance));
}

std::string MacTranslator::key(std::string_view text, LangCode target) {
  std::string out(target.rawValue());
  out += '\x01';
  out += text;
  return out;
}

LearningPair MacTranslator::readPair() const {
  SuiteStrings strings(*environment_.settings);
  return MacLearningPair::read(strings, L10n::resolved(), environment_.supportFolder);
}

LangCode MacTranslator::target(std::string_view text) const {
  const LearningPair pair = readPair();
  const LangCode source = LangDetect::dominant(text).value_or(LangCode::zh);
  if (source != pair.native) return pair.native;
  const auto stored = environment_.settings->string(LearningPair::translateTargetKey);
  return pair.translateOverride(stored ? std::optional<std::string_view>(*stored) : std::nullopt)
      .value_or(pair.learning);
}

MacTranslator::Prepared MacTranslator::prepare(std::string_view text,
                                               std::optional<LangCode> target) {
  if (environment_.promptFile) {
    environment_.promptFile->reloadIfChanged();
  } else {
    TranslatePromptFile::shared().reloadIfChanged();
  }
  // Only the cache goes: requests under way keep their tables and store their answers.
  if (stamp_.renew(readPair())) cache_.clear();
  const LangCode resolved = target ? *target : this->target(text);
  return {resolved, key(text, resolved)};
}

std::optional<std::string> MacTranslator::gloss(std::string_view text) const {
  return environment_.phraseGloss ? environment_.phraseGloss(text) : PhraseGloss::lookup(text);
}

std::optional<std::string> MacTranslator::cached(std::string_view text,
                                                 std::optional<LangCode> target) {
  const Prepared request = prepare(text, target);
  if (const auto hit = cache_.find(request.key); hit != cache_.end()) return hit->second;
  if (request.target == LangCode::en) return gloss(text);
  return std::nullopt;
}

void MacTranslator::translate(std::string_view text, std::optional<LangCode> target,
                              Partial partial,
                              std::shared_ptr<const SentenceTranslationTrace> trace,
                              Completion completion) {
  mark(trace, "翻译器入口");
  const Prepared request = prepare(text, target);
  if (const auto hit = cache_.find(request.key); hit != cache_.end()) {
    mark(trace, "翻译器缓存命中");
    completion(hit->second);
    return;
  }
  if (request.target == LangCode::en) {
    if (auto phrase = gloss(text)) {
      mark(trace, "翻译器缓存命中");
      completion(std::move(phrase));
      return;
    }
  }
  mark(trace, "翻译器缓存未命中");
  if (partial) {
    partialHandlers_[request.key].push_back(partial);
    if (const auto known = partialText_.find(request.key); known != partialText_.end()) {
      partial(known->second);
    }
  }
  if (const auto underWay = waiting_.find(request.key); underWay != waiting_.end()) {
    underWay->second.push_back(std::move(completion));
    mark(trace, "合并到在途请求");
    return;
  }
  waiting_[request.key].push_back(std::move(completion));

  MacAI::ChatRequest chatRequest;
  chatRequest.system = TranslatePrompt::system(request.target, stamp_.pair);
  mark(trace, "提示词准备完成");
  chatRequest.user = std::string(text);
  chatRequest.kind = "translate";
  chatRequest.trace = trace;
  const std::weak_ptr<MacTranslator*> self = self_;
  chatRequest.onPartial = [self, key = request.key](const std::string& sofar) {
    if (const auto alive = self.lock()) (*alive)->onPartial(key, sofar);
  };
  AICompletion done = [self, key = request.key](AIResult result) {
    const auto alive = self.lock();
    if (!alive) return;
    (*alive)->finish(key, result ? std::optional<std::string>(std::move(*result)) : std::nullopt);
  };
  if (environment_.chat) {
    environment_.chat(std::move(chatRequest), std::move(done));
  } else {
    MacAI::shared().chat(std::move(chatRequest), std::move(done));
  }
}

void MacTranslator::onPartial(const std::string& key, const std::string& text) {
  if (!waiting_.contains(key)) return;
  partialText_[key] = text;
  const auto handlers = partialHandlers_.find(key);
  if (handlers == partialHandlers_.end()) return;
  // A handler may ask for another translation and so change the table it came from.
  const std::vector<Partial> callees = handlers->second;
  for (const auto& handler : callees) handler(text);
}

void MacTranslator::finish(const std::string& key, std::optional<std::string> translation) {
  if (translation) {
    cache_[key] = *translation;
    if (cache_.size() > kMaxCachedTranslations) cache_.clear();
  }
  partialHandlers_.erase(key);
  partialText_.erase(key);
  std::vector<Completion> completions;
  if (const auto entry = waiting_.find(key); entry != waiting_.end()) {
    completions = std::move(entry->second);
    waiting_.erase(entry);
  }
  for (auto& completion : completions) completion(translation);
}

std::string toTraditionalIfNeeded(std::string_view text, const platform::SettingsStore& settings) {
  if (!settings.boolean("traditional")) return std::string(text);
  return text::toTraditional(text);
}

}  // namespace torvik
