#include "MacIME/PreviewRender/SentenceChecks.h"

#include "MacIME/InTextTranslation/SentenceText.h"

namespace torvik::SentenceChecks {
namespace {

constexpr std::string_view kSecure = SensitiveInput::kSecureRole;
constexpr std::string_view kEntry = "entry";  // a one-line text field
constexpr std::string_view kText = "text";    // a text area

std::string quotedList(const std::vector<std::string>& hints) {
  std::string out = "[";
  for (size_t i = 0; i < hints.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + hints[i] + "\"";
  }
  return out + "]";
}

}  // namespace

std::span<const Field> sensitiveFields() {
  static const std::vector<Field> kFields = {
      {kSecure, {}, true},
      {kEntry, {"密码"}, true},
      {kEntry, {"请输入短信验证码"}, true},
      {kEntry, {"Password"}, true},
      {kEntry, {"Enter your passcode"}, true},
      {kEntry, {"otp-input"}, true},
      {kEntry, {"Verification code"}, true},
      {kEntry, {"one-time-code"}, true},
      {kEntry, {"CVV"}, true},
      {kEntry, {"PIN"}, true},
      {kEntry, {"支付密码"}, true},
      {kEntry, {"Security code"}, true},
      {kText, {"发送给 周末爬山群"}, false},
      {kEntry, {"搜索"}, false},
      {kEntry, {"用户名"}, false},
      {kEntry, {"pinyin input"}, false},
      {kEntry, {"Spinner"}, false},
      {kEntry, {"Email or phone"}, false},
      {kText, {"Message"}, false},
      {kEntry, {"Passenger name"}, false},
      {kEntry, {}, false},
  };
  return kFields;
}

Report sensitiveTest(const Judge& judge) {
  Report report;
  int64_t wrong = 0;
  const auto fields = sensitiveFields();
  for (const auto& field : fields) {
    const auto verdict = judge(field.role, "", field.hints);
    const bool right = verdict.sensitive == field.sensitive;
    if (!right) ++wrong;
    report.lines.push_back(std::string(right ? "✓" : "✗") + " " + std::string(field.role) + " " +
                           quotedList(field.hints) + " → " +
                           (verdict.sensitive ? "敏感（" + verdict.why + "）" : "普通"));
  }
  report.lines.push_back("错 " + std::to_string(wrong) + " 个 / 共 " +
                         std::to_string(fields.size()) + " 个");
  report.status = wrong > 0 ? 1 : 0;
  return report;
}

Report sentenceLengthTest(std::span<const std::string> texts, int64_t limit) {
  Report report;
  report.lines.push_back("上限： " + (limit > 0 ? std::to_string(limit) + " 个字" : "不限"));
  for (const auto& text : texts) {
    const auto sentence = SentenceText::last(text);
    if (!sentence) {
      report.lines.push_back("「" + text + "」→ 没有要翻的句子");
      continue;
    }
    const int64_t length = SentenceText::length(*sentence);
    report.lines.push_back("「" + *sentence + "」→ " + std::to_string(length) + " 个字，" +
                           (limit > 0 && length > limit ? "不自动翻" : "自动翻"));
  }
  return report;
}

}  // namespace torvik::SentenceChecks
