#include "IMECore/AI/OpenAIChat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "IMECore/AI/WireJSON.h"
#include "IMECore/Text/Text.h"

namespace torvik::OpenAIChat {

namespace {

// The temperature as the decimal its two-decimal text stands for, so that the JSON text holds
// exactly that value: 0.333 is written 0.33, 0.7 is 0.7 and 1 is 1.
nlohmann::json twoDecimals(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  const std::string_view textForm(buffer, written.ptr);
  if (textForm.ends_with(".00")) {
    int64_t whole = 0;
    std::from_chars(textForm.data(), textForm.data() + textForm.size() - 3, whole);
    return whole;
  }
  double parsed = 0;
  std::from_chars(textForm.data(), textForm.data() + textForm.size(), parsed);
  return parsed;
}

}  // namespace

bool isReasoning(std::string_view name) {
  return name.starts_with("gpt-5") || name.starts_with("gpt-6") || name.starts_with("o");
}

std::string lowestEffort(std::string_view name) {
  return name.starts_with("gpt-5.") || name.starts_with("gpt-6") ? "none" : "minimal";
}

nlohmann::json body(std::string_view modelName, std::string_view system,
                    const nlohmann::json& userContent, double temperature,
                    const std::optional<std::string>& effort, int64_t maxTokens) {
  nlohmann::json result = {
      {"model", modelName},
      {"messages", nlohmann::json::array({{{"role", "system"}, {"content", system}},
                                          {{"role", "user"}, {"content", userContent}}})}};
  if (isReasoning(modelName)) {
    result["max_completion_tokens"] = std::max<int64_t>(maxTokens, 6000);
    result["reasoning_effort"] = effort ? *effort : lowestEffort(modelName);
  } else {
    result["temperature"] = twoDecimals(temperature);
    result["max_tokens"] = maxTokens;
  }
  return result;
}

std::optional<std::string> content(std::string_view body) {
  const auto answer = wire::object(body);
  if (!answer) return std::nullopt;
  const auto choices = wire::objectsMember(*answer, "choices");
  if (choices.empty()) return std::nullopt;
  const auto* message = wire::objectMember(*choices.front(), "message");
  const auto* text = message ? wire::stringMember(*message, "content") : nullptr;
  if (!text || text->empty()) return std::nullopt;
  return std::string(text::trimWhitespaceAndNewlines(*text));
}

}  // namespace torvik::OpenAIChat
