#include <algorithm>
#include <cmath>
#include <limits>

#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/DesktopEntry.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

namespace {

using platform::Public;

constexpr int64_t kQuestionLimit = 4000;
constexpr std::string_view kDesktopEntry = "zefra.desktop";

// Everything but the unreserved characters is escaped, so any URL decoder gets the text back.
std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// The fraction dropped, as a conversion toward zero that never overflows.
int64_t integerPart(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLimit = 9.2e18;
  return static_cast<int64_t>(std::clamp(std::trunc(value), -kLimit, kLimit));
}

std::optional<std::filesystem::path> companionProgram() {
  // The copy beside the input method first: it is the one whose commands the bridge accepts.
  if (CompanionApp::isInstalled()) return CompanionApp::path();
  return DesktopEntry::findProgram(kDesktopEntry);
}

}  // namespace

std::string TorvikInputController::askURL(std::string_view question, const platform::Rect& caret,
                                          std::optional<int32_t> pid, std::string_view source) {
  const std::string trimmed(text::trimWhitespaceAndNewlines(question));
  const int64_t count = static_cast<int64_t>(text::characterCount(trimmed));
  const std::string kept =
      count > kQuestionLimit ? text::characterSuffix(trimmed, kQuestionLimit) : trimmed;
  std::string url = "zefra-ime://ask?q=" + percentEncoded(kept);
  url += "&x=" + std::to_string(integerPart(caret.origin.x));
  url += "&y=" + std::to_string(integerPart(caret.origin.y));
  url += "&h=" + std::to_string(integerPart(caret.size.height));
  if (pid) url += "&pid=" + std::to_string(*pid);
  url += "&src=" + percentEncoded(source);
  return url;
}

void TorvikInputController::openAskWindow(std::string_view question, const platform::Rect& caret,
                                          std::optional<int32_t> pid, std::string_view source) {
  const std::string url = askURL(question, caret, pid, source);
  const auto program = companionProgram();
  if (!program) {
    showHint(L("没找到 Zefra 设置 App，问 AI 用不了"), caret, 13, 2);
    return;
  }
  if (!DesktopServices::shared().launchApplication(*program, {"--ask", url})) {
    macLog().error("问 AI：打不开设置 App {}", Public(program->string()));
  }
  Analytics::shared()->count("ask.open", 1);
}

}  // namespace torvik
