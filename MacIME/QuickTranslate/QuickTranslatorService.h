#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/SettingsStore.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"

namespace torvik {

class TranslatePromptFile;

// The translation service of text from outside the composition: a selection or a screenshot in
// the translate card, the in-place translation of a recorded selection, the input controller's
// replacement of a selection. It picks the target language of a text, keeps a small cache of
// finished translations and sends one model request of the kind "qtranslate" (streamed through
// the relay when that road is open).
//
// Cache: keyed by target code, U+0001 and the text as sent (its first 4000 characters); at most
// 300 entries (an insertion that makes 301 empties it, the new entry included); emptied before a
// look-up when the translation prompt's revision or the stored language pair changed. Failures
// are not cached. Requests are not merged: each call sends its own.
//
// Threads: main thread only; the request service calls back there.
class QuickTranslatorService final : public QuickTranslator {
 public:
  static constexpr int64_t kMaxSourceCharacters = 4000;
  static constexpr size_t kMaxCachedTranslations = 300;

  using Partial = std::function<void(const std::string&)>;
  using Completion = std::move_only_function<void(AIResult)>;
  using Chat = std::function<void(MacAI::ChatRequest, AICompletion)>;

  struct Environment {
    // Sends one model request; null: MacAI::shared().chat().
    Chat chat = nullptr;
    // "nativeLanguage", "learningLanguage", "translateTarget"; null: the shared suite.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // The support folder, for the fresh-install test of the pair; empty: not fresh.
    std::filesystem::path supportFolder{};
    // Looked at before every translation; null: TranslatePromptFile::shared().
    std::shared_ptr<TranslatePromptFile> promptFile = nullptr;
  };

  explicit QuickTranslatorService(Environment environment);

  // Translates the first 4000 characters of `text` into target() of them. `completion` runs
  // exactly once: inside this call on a cache hit (no request, no partial), else later with the
  // translation as the service returned it or the service's error. `partial` (optional) gets the
  // whole translation so far each time the relay stream grows it, before the completion.
  void translate(std::string_view text, Partial partial, Completion completion);

  // The target language of a text: the native language for text detected in any other language;
  // for text in the native language, or of no detectable language, the explicit target
  // ("translateTarget", unless it names a language of the pair), else the learning language.
  [[nodiscard]] LangCode target(std::string_view text) const override;

  // Of a source and its translation (empty while none is known), the one in the language the user
  // learns (or the explicit target), with that language; none when neither is.
  [[nodiscard]] std::optional<Side> learningSide(std::string_view source,
                                                 std::string_view translated) const override;

  // The sentence translation's call: the translation, or none on failure.
  void translate(std::string_view text,
                 std::function<void(std::optional<std::string>)> completion) override;

  // Whether more than 0.3 of the text's letters and marks are CJK ideographs (U+3400 to U+9FFF).
  // No letters at all: false.
  [[nodiscard]] static bool isMostlyChinese(std::string_view text);

  [[nodiscard]] static std::string key(std::string_view text, LangCode target);
  // For tests.
  [[nodiscard]] size_t cacheSize() const { return cache_.size(); }

 private:
  [[nodiscard]] LearningPair readPair() const;
  [[nodiscard]] std::optional<LangCode> explicitTarget(const LearningPair& pair) const;
  void store(const std::string& key, const std::string& translation);

  Environment environment_;
  std::map<std::string, std::string, std::less<>> cache_;
  int64_t promptStamp_ = 0;
  LearningPair cachePair_;
  // Guards the callbacks of requests that finish after this object is gone.
  std::shared_ptr<QuickTranslatorService*> self_;
};

}  // namespace torvik
