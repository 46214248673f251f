#include "MacIME/PreviewRender/TimingStream.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace torvik::TimingTest {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether `text` holds a member "text" with a non-empty string value (as the expression
// "text"\s*:\s*"[^"]+" finds it), searched from `resume`. Without one, `resume` moves to where
// one could still begin once more text arrives, so a stream is read in linear time.
bool hasReply(const std::string& text, size_t& resume) {
  constexpr std::string_view key = "\"text\"";
  size_t from = resume;
  while (true) {
    const size_t at = text.find(key, from);
    if (at == std::string::npos) {
      resume = std::max(from, text.size() >= key.size() ? text.size() - (key.size() - 1) : 0);
      return false;
    }
    size_t i = at + key.size();
    const auto skipSpaces = [&] {
      while (i < text.size() && isSpace(text[i])) ++i;
    };
    skipSpaces();
    if (i < text.size() && text[i] == ':') {
      ++i;
      skipSpaces();
      if (i < text.size() && text[i] == '"') {
        ++i;
        if (i < text.size() && text[i] != '"') {
          if (text.find('"', i) != std::string::npos) return true;
          i = text.size();  // the value is still being written
        }
      }
    }
    if (i >= text.size()) {
      resume = at;  // the member may still be completed
      return false;
    }
    from = at + 1;
  }
}

std::string ms(int64_t value) { return std::to_string(value) + "ms"; }

}  // namespace

bool StreamTimer::feed(std::string_view line, int64_t elapsedMs) {
  constexpr std::string_view prefix = "data: ";
  if (!line.starts_with(prefix)) return true;
  const std::string_view data = line.substr(prefix.size());
  if (data == "[DONE]") return false;
  const auto object = nlohmann::json::parse(data, nullptr, false);
  if (!object.is_object()) return true;
  const auto integer = [](const nlohmann::json& usage, const char* name) -> int64_t {
    const auto it = usage.find(name);
    return it != usage.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  };
  if (const auto usage = object.find("usage"); usage != object.end() && usage->is_object()) {
    inputTokens = integer(*usage, "prompt_tokens");
    outputTokens = integer(*usage, "completion_tokens");
  }
  const auto choices = object.find("choices");
  if (choices == object.end() || !choices->is_array() || choices->empty()) return true;
  const auto& choice = choices->front();
  if (!choice.is_object()) return true;
  const auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return true;
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return true;
  if (firstTextMs < 0) firstTextMs = elapsedMs;
  if (firstReplyMs < 0) {
    text_ += content->get_ref<const std::string&>();
    if (hasReply(text_, resume_)) {
      firstReplyMs = elapsedMs;
      text_.clear();
    }
  }
  return true;
}

std::string streamLine(std::string_view name, int64_t headerMs, const StreamTimer& timer,
                       int64_t totalMs) {
  return std::string(name) + "：响应头 " + ms(headerMs) + " · 首字 " + ms(timer.firstTextMs) +
         " · 第一条回复 " + ms(timer.firstReplyMs) + " · 全部 " + ms(totalMs) + " · 输入 " +
         std::to_string(timer.inputTokens) + " / 输出 " + std::to_string(timer.outputTokens) +
         " tokens";
}

}  // namespace torvik::TimingTest
