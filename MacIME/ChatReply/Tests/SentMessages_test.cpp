#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputMethodKit/X11Keys.h"
#include "MacIME/ChatReply/Tests/ReplyFixture.h"

namespace torvik::test {
namespace {

class SentMessagesTest : public ReplyTest {
 protected:
  // A new field of `program`, focused.
  void focusField(const std::string& program,
                  std::optional<imk::TextClient::ContentPurpose> purpose = std::nullopt) {
    server_->closeSession(id_);
    client_ = std::make_shared<imk::FakeTextClient>(program);
    client_->setContentPurpose(purpose);
    id_ = *server_->openSession(client_);
    activate();
  }
  [[nodiscard]] static std::vector<std::pair<std::string, bool>> logged() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& item : MyMessages::shared().items()) out.emplace_back(item.text, item.fromAI);
    return out;
  }
};

// Return in a chat application's field records what it holds; the rest is never recorded.
TEST_F(SentMessagesTest, APlainReturnInAChatApplicationRecordsTheMessage) {
  using Logged = std::vector<std::pair<std::string, bool>>;
  answerWith({});
  start();
  struct Case {
    const char* name = "";
    std::string program = {};
    bool remember = true;
    uint32_t state = 0;
    std::string field = {};
    bool fieldAnswers = true;
    std::string typed = {};  // committed through the input method first
    std::optional<std::string> lastReply = std::nullopt;
    std::optional<imk::TextClient::ContentPurpose> purpose = std::nullopt;
    Logged expected = {};
  };
  const Case cases[] = {
      {.name = "chat field", .program = "wechat", .field = " 你好呀\n", .expected = {{"你好呀", false}}},
      {.name = "other program", .program = "gedit", .field = "你好呀"},
      {.name = "switched off", .program = "wechat", .remember = false, .field = "你好呀"},
      {.name = "Shift-Return", .program = "wechat", .state = imk::X11::shiftMask, .field = "你好"},
      {.name = "Control-Return", .program = "wechat", .state = imk::X11::controlMask,
       .field = "你好"},
      {.name = "unreadable field", .program = "wechat", .fieldAnswers = false, .typed = "nihao",
       .expected = {{"你好", false}}},
      {.name = "over 2000 units", .program = "wechat", .field = std::string(2001, 'x')},
      {.name = "filled reply with an emoji", .program = "wechat", .field = "😀好的呀",
       .lastReply = "好的呀", .expected = {{"😀好的呀", true}}},
      {.name = "password field", .program = "wechat", .field = "secret",
       .purpose = imk::TextClient::ContentPurpose{.password = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MyMessages::shared().clear();
    setSetting("rememberMyMessages", c.remember);
    focusField(c.program, c.purpose);
    if (!c.typed.empty()) {
      type(c.typed);
      settle();
      press(Keysym::space);
    }
    client_->setText(c.field);
    client_->setAnswersQueries(c.fieldAnswers);
    ChatSharedState::shared().sharedLastReply = c.lastReply;
    ChatSharedState::shared().copyPending = ChatSharedState::Copy{0, c.program};
    press(Keysym::returnKey, c.state);
    EXPECT_EQ(logged(), c.expected);
    if (!c.expected.empty() && c.expected.back().second) {
      EXPECT_FALSE(ChatSharedState::shared().sharedLastReply);
    }
    if (!c.purpose && c.state == 0) {
      EXPECT_EQ(controller().draft(), "");
      EXPECT_FALSE(ChatSharedState::shared().copyPending);
    }
  }
}

}  // namespace
}  // namespace torvik::test
