#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "InputMethodKit/TextClient.h"

namespace torvik {

// Tells whether the focused field is one the input method must keep out of: a password,
// verification-code or card-number field. Pure functions over what the field declares and what
// the accessibility service says about it.
namespace SensitiveInput {

struct Verdict {
  bool sensitive = false;
  std::string why;  // logged when a field is entered; empty for an ordinary field
  // The accessibility service did not answer in time: the field is kept out on a guess, which a
  // later check may overturn.
  bool timedOut = false;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

inline constexpr std::array<std::string_view, 13> chineseWords = {
    "密码",     "口令",     "验证码",   "校验码",   "动态码",   "短信码", "安全码",
    "支付密码", "交易密码", "取款密码", "身份证号", "银行卡号", "卡号"};

inline constexpr std::array<std::string_view, 18> englishPatterns = {
    R"(\bpass(word|code|phrase)?\b)",
    R"(\bpasswd\b)",
    R"(\bpwd\b)",
    R"(\bpin\b)",
    R"(\botp\b)",
    R"(\b2fa\b)",
    R"(\bmfa\b)",
    R"(\btotp\b)",
    R"(verification[ _-]?code)",
    R"(\bverify[ _-]?code\b)",
    R"(one[ _-]?time[ _-]?(code|password|passcode))",
    R"(security[ _-]?code)",
    R"(auth(entication)?[ _-]?code)",
    R"(\bcvv\d?\b)",
    R"(\bcvc\d?\b)",
    R"(\bsms[ _-]?code\b)",
    R"(two[ _-]?factor)",
    R"(card[ _-]?number)",
};

// The role of a password field.
inline constexpr std::string_view kSecureRole = "secureText";

// The verdict for a field of the given role, subrole and descriptive texts: a secure role, a
// Chinese word found, or an English pattern matched in the hints joined by spaces and
// lower-cased; otherwise ordinary.
[[nodiscard]] Verdict judge(std::string_view role, std::string_view subrole,
                            const std::vector<std::string>& hints);

// The verdict for the focused field: what its client declares first (a password or sensitive
// purpose), then the accessibility service's description. Without an accessibility service every
// field is ordinary; when the service does not answer in time the field counts as sensitive
// (why "辅助功能响应超时", marked timedOut), since its keys must not be converted or learned on a
// guess; the controller looks again as the next key comes. Callable
// from any thread; blocks for at most a few accessibility requests.
[[nodiscard]] Verdict check(std::optional<imk::TextClient::ContentPurpose> purpose);

}  // namespace SensitiveInput

}  // namespace torvik
