#include "MacIME/InputController/SensitiveInput.h"

#include <gtest/gtest.h>

#include "Accessibility/FocusInspector.h"

namespace torvik {
namespace {

TEST(SensitiveInput, JudgesFieldsByRoleAndDescription) {
  struct Case {
    const char* name;
    std::string role;
    std::vector<std::string> hints;
    SensitiveInput::Verdict expected;
  };
  const Case cases[] = {
      {"secure role", "secureText", {}, {true, "密码框"}},
      {"plain field", "entry", {"Search"}, {}},
      {"no hints", "entry", {}, {}},
      {"mixed-case English placeholder",
       "entry",
       {"Enter Verification Code"},
       {true, "输入框标着密码 / 验证码类英文"}},
      {"Chinese placeholder names the word",
       "entry",
       {"请输入短信验证码"},
       {true, "输入框标着「验证码」"}},
      {"the first word of the list wins", "entry", {"支付密码"}, {true, "输入框标着「密码」"}},
      {"label element counts", "entry", {"", "密码"}, {true, "输入框标着「密码」"}},
      {"pin needs word boundaries", "entry", {"Spinner"}, {}},
      {"PIN alone", "entry", {"PIN"}, {true, "输入框标着密码 / 验证码类英文"}},
      {"cvv with a digit", "entry", {"cvv2"}, {true, "输入框标着密码 / 验证码类英文"}},
      {"passport is not a password", "entry", {"passport number"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SensitiveInput::judge(c.role, "", c.hints), c.expected);
  }
}

class ScriptedInspector final : public platform::FocusInspector {
 public:
  explicit ScriptedInspector(std::expected<platform::FocusedField, Failure> answer)
      : answer_(std::move(answer)) {}
  std::expected<platform::FocusedField, Failure> focusedField() override { return answer_; }

 private:
  std::expected<platform::FocusedField, Failure> answer_;
};

TEST(SensitiveInput, CheckTrustsTheClientFirstThenTheAccessibilityService) {
  using Failure = platform::FocusInspector::Failure;
  using Purpose = imk::TextClient::ContentPurpose;
  struct Case {
    const char* name;
    std::optional<Purpose> purpose;
    std::expected<platform::FocusedField, Failure> service;
    SensitiveInput::Verdict expected;
  };
  const Case cases[] = {
      {"password purpose",
       Purpose{true, false},
       platform::FocusedField{"entry", "", {}},
       {true, "密码框"}},
      {"sensitive purpose",
       Purpose{false, true},
       std::unexpected(Failure::notTrusted),
       {true, "密码框"}},
      {"no service: ordinary", std::nullopt, std::unexpected(Failure::notTrusted), {}},
      {"no focus: ordinary", Purpose{}, std::unexpected(Failure::noFocus), {}},
      {"time-out: kept out",
       std::nullopt,
       std::unexpected(Failure::timedOut),
       {true, "辅助功能响应超时", true}},
      {"service says password",
       Purpose{},
       platform::FocusedField{"secureText", "", {}},
       {true, "密码框"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FocusInspector::setShared(std::make_shared<ScriptedInspector>(c.service));
    EXPECT_EQ(SensitiveInput::check(c.purpose), c.expected);
  }
  platform::FocusInspector::setShared(nullptr);
}

}  // namespace
}  // namespace torvik
