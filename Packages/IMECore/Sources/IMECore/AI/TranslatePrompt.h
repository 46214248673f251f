#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "IMECore/Languages/LangCode.h"
#include "IMECore/Languages/LearningPair.h"

namespace torvik {

// The system prompt of every translation request: the translation instructions (built in, or the
// user's own from "translate_prompt.txt") followed by the section that names the user's native
// language, the language being learnt and this request's target. `revision` counts the changes
// of the user's instructions, so caches of translations know when to empty themselves.
//
// Threads: the state is process-wide and belongs to the main thread.
namespace TranslatePrompt {

// The built-in instructions (Markdown, no final line break).
extern const std::string_view kDefaultPrompt;

// The user's instructions, if any.
[[nodiscard]] const std::optional<std::string>& custom();
// Sets the user's instructions; a value different from the current one adds 1 to revision().
// Also tells the phrase glosses whether a custom prompt is in force (they stay silent then).
void setCustom(std::optional<std::string> prompt);
// The number of changes of custom() in this process.
[[nodiscard]] int64_t revision();
// custom() when present, else kDefaultPrompt.
[[nodiscard]] std::string current();

// current(), then "\n# 本次翻译\n" and the request section naming the pair's languages and the
// target by their prompt names; "译文用简体中文。" closes it when the target is Simplified
// Chinese.
[[nodiscard]] std::string system(LangCode target, const LearningPair& pair);

// The text to store as the user's instructions: `prompt` trimmed of white space and line breaks,
// or nothing when that is empty or equals the built-in prompt trimmed the same way.
[[nodiscard]] std::optional<std::string> normalized(std::string_view prompt);

// What a cache of translations was filled under: the prompt's revision and the language pair.
struct CacheStamp {
  int64_t revision = 0;
  LearningPair pair{};
  // Takes the current revision and `current` pair; true when either differs from what the stamp
  // held (the cache must then be emptied).
  bool renew(const LearningPair& current);
};

// No custom prompt and revision 0. For tests.
void resetForTesting();

}  // namespace TranslatePrompt

}  // namespace torvik
