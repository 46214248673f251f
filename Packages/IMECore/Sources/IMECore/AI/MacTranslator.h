#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/SettingsStore.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/SentenceTranslationTrace.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"

namespace torvik {

class TranslatePromptFile;

// The input method's translation service for what the user types: the sentence under the caret,
// the composition a Command tap turns into English, the candidate bar's glosses. A text and a
// target language go to the model through the request service (kind "translate"), with:
// - a cache of finished translations by target and text (at most 500, emptied whole beyond that,
//   and emptied when the translation prompt's revision or the user's language pair changed);
// - merging: while a text is being translated into a language, further requests for the same
//   pair wait for that answer instead of sending another;
// - fan-out of the growing translation to every caller that asked for it, also one that joins a
//   request already under way.
// English targets of short Chinese phrases are answered from the phrase glosses, unless the user
// has custom translation instructions.
//
// Threads: main thread only; the request service calls back there.
class MacTranslator {
 public:
  using Completion = std::function<void(std::optional<std::string>)>;
  using Partial = std::function<void(const std::string&)>;
  using Chat = std::function<void(MacAI::ChatRequest, AICompletion)>;

  static constexpr size_t kMaxCachedTranslations = 500;

  struct Environment {
    // Sends one model request; null: MacAI::shared().chat().
    Chat chat = nullptr;
    // "nativeLanguage", "learningLanguage", "translateTarget"; null: the shared suite.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // The support folder, for the fresh-install test of the pair; empty: not fresh.
    std::filesystem::path supportFolder{};
    // The instructions file looked at before every translation; null:
    // TranslatePromptFile::shared().
    std::shared_ptr<TranslatePromptFile> promptFile = nullptr;
    // The gloss of a short Chinese phrase; null: PhraseGloss::lookup.
    std::function<std::optional<std::string>(std::string_view)> phraseGloss = nullptr;
  };

  explicit MacTranslator(Environment environment);
  MacTranslator(const MacTranslator&) = delete;
  MacTranslator& operator=(const MacTranslator&) = delete;

  // The instance set with setShared(), else one made on first use over the shared suite and no
  // support folder.
  [[nodiscard]] static MacTranslator& shared();
  static void setShared(std::shared_ptr<MacTranslator> instance);

  // The known translation of `text` into `target` (none: target(for:) of the text), or the
  // phrase gloss for an English target; never sends a request.
  [[nodiscard]] std::optional<std::string> cached(std::string_view text,
                                                  std::optional<LangCode> target = std::nullopt);

  // Translates `text` into `target` (none: target(for:) of the text). Returns at once;
  // `completion` runs exactly once with the translation, or none when the request failed. A
  // cache or gloss hit completes before this returns. `partial` (optional) gets the growing
  // translation before that, also at once when a request under way already has some.
  void translate(std::string_view text, std::optional<LangCode> target, Partial partial,
                 std::shared_ptr<const SentenceTranslationTrace> trace, Completion completion);

  // The target language of a text: the native language for text in another language; for text in
  // the native language (or of unknown language, counted as Chinese) the "translateTarget"
  // override, else the learning language.
  [[nodiscard]] LangCode target(std::string_view text) const;

  // The cache key: the target's code, U+0001, the text as given.
  [[nodiscard]] static std::string key(std::string_view text, LangCode target);

  // The number of cached translations. For tests.
  [[nodiscard]] size_t cacheSize() const { return cache_.size(); }

 private:
  [[nodiscard]] LearningPair readPair() const;
  // Looks at the prompt file, empties the cache on a new prompt revision or a changed pair, and
  // resolves the target.
  struct Prepared {
    LangCode target;
    std::string key;
  };
  Prepared prepare(std::string_view text, std::optional<LangCode> target);
  [[nodiscard]] std::optional<std::string> gloss(std::string_view text) const;
  void onPartial(const std::string& key, const std::string& text);
  void finish(const std::string& key, std::optional<std::string> translation);

  Environment environment_;
  std::map<std::string, std::string, std::less<>> cache_;
  std::map<std::string, std::vector<Completion>, std::less<>> waiting_;
  std::map<std::string, std::vector<Partial>, std::less<>> partialHandlers_;
  std::map<std::string, std::string, std::less<>> partialText_;
  TranslatePrompt::CacheStamp stamp_;
  // Guards the callbacks of requests that finish after this object is gone.
  std::shared_ptr<MacTranslator*> self_;
};

// `text` in Traditional Chinese characters when the setting "traditional" is on in `settings`,
// else unchanged (also when the conversion fails).
[[nodiscard]] std::string toTraditionalIfNeeded(std::string_view text,
                                                const platform::SettingsStore& settings);

}  // namespace torvik
