#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvik {

// The body of an OpenAI-style chat-completions request, the reading of its answer, and the rules
// that tell reasoning models apart. No road of the system sends such a body yet; a road to such an
// endpoint builds it here. Pure functions, callable from any thread.
namespace OpenAIChat {

// The default model name.
inline constexpr std::string_view model = "gpt-6-luna";

// True for names that begin with "gpt-5", "gpt-6" or "o".
[[nodiscard]] bool isReasoning(std::string_view model);

// "none" for names that begin with "gpt-5." or "gpt-6", else "minimal".
[[nodiscard]] std::string lowestEffort(std::string_view model);

// "model" and the two "messages" (system, then user with `userContent` as it stands); then, for
// a reasoning model, "max_completion_tokens" (at least 6000) and "reasoning_effort" (`effort`,
// else the lowest); for any other, "temperature" with two decimals and "max_tokens".
[[nodiscard]] nlohmann::json body(std::string_view model, std::string_view system,
                                  const nlohmann::json& userContent, double temperature,
                                  const std::optional<std::string>& effort, int64_t maxTokens);

// The first choice's message content, trimmed; nothing when the body is not such an answer or
// the content is empty (a content of only spaces gives an empty text, not nothing).
[[nodiscard]] std::optional<std::string> content(std::string_view body);

}  // namespace OpenAIChat

}  // namespace torvik
