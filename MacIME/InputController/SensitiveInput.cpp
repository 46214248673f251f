#include "MacIME/InputController/SensitiveInput.h"

#include <regex>

#include "Accessibility/FocusInspector.h"
#include "IMECore/Text/Text.h"

namespace torvik::SensitiveInput {
namespace {

const std::vector<std::regex>& compiledPatterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> compiled;
    for (auto pattern : englishPatterns) {
      compiled.emplace_back(std::string(pattern), std::regex::ECMAScript | std::regex::optimize);
    }
    return compiled;
  }();
  return patterns;
}

}  // namespace

Verdict judge(std::string_view role, std::string_view subrole,
              const std::vector<std::string>& hints) {
  if (role == kSecureRole || subrole == kSecureRole) return {true, "密码框"};
  std::string joined;
  for (const auto& hint : hints) {
    if (!joined.empty()) joined += ' ';
    joined += hint;
  }
  const std::string lowered = text::lowercased(joined);
  if (lowered.empty()) return {};
  for (auto word : chineseWords) {
    if (lowered.find(word) != std::string::npos) {
      return {true, "输入框标着「" + std::string(word) + "」"};
    }
  }
  for (const auto& pattern : compiledPatterns()) {
    if (std::regex_search(lowered, pattern)) return {true, "输入框标着密码 / 验证码类英文"};
  }
  return {};
}

Verdict check(std::optional<imk::TextClient::ContentPurpose> purpose) {
  if (purpose && purpose->password) return {true, "密码框"};
  // A field whose client asks that its text never be stored (codes, card numbers) is kept out
  // of as a password field is.
  if (purpose && purpose->sensitive) return {true, "密码框"};
  auto field = platform::FocusInspector::shared().focusedField();
  if (!field) {
    if (field.error() == platform::FocusInspector::Failure::timedOut) {
      return {true, "辅助功能响应超时", true};
    }
    return {};
  }
  return judge(field->role, field->subrole, field->hints);
}

}  // namespace torvik::SensitiveInput
