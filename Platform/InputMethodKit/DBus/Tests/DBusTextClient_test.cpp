#include "InputMethodKit/DBus/DBusTextClient.h"

#include <gtest/gtest.h>

namespace torvik::imk {
namespace {

TEST(DBusTextClient, AnswersFromTheSurroundingTextInUtf16Units) {
  DBusTextClient client(nullptr, nullptr);
  EXPECT_TRUE(client.selectedRange().isNotFound());
  EXPECT_FALSE(client.substring({0, 1}));

  // "a😀你b": the emoji is one scalar but two UTF-16 units.
  client.setSurroundingText("a😀你b", 3, 3);
  EXPECT_EQ(client.selectedRange(), (TextRange{4, 0}));
  EXPECT_EQ(client.substring({0, 4}), "a😀你");
  EXPECT_EQ(client.substring({1, 2}), "😀");

  client.setSurroundingText("a😀你b", 1, 3);  // a selection, anchor after the caret
  EXPECT_EQ(client.selectedRange(), (TextRange{1, 3}));

  client.setSurroundingText("", 0, 0);  // unknown again
  EXPECT_TRUE(client.selectedRange().isNotFound());
}

TEST(DBusTextClient, QueuesOperationsAndTracksItsOwnInsertions) {
  int notices = 0;
  DBusTextClient client(nullptr, [&] { ++notices; });
  client.setSurroundingText("今天", 2, 2);
  client.setMarkedText("ni'hao", {3, 0}, {kNotFound, 0});
  client.setMarkedText("你好", {2, 0}, {kNotFound, 0});
  client.insertText("你好", {kNotFound, 0});
  EXPECT_EQ(notices, 1);  // once per batch
  const auto ops = client.takeOperations();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], (ClientOp{ClientOp::Kind::preedit, "ni'hao", 3}));
  EXPECT_EQ(ops[1], (ClientOp{ClientOp::Kind::preedit, "你好", 6}));  // UTF-8 bytes
  EXPECT_EQ(ops[2], (ClientOp{ClientOp::Kind::commit, "你好", -1}));
  EXPECT_TRUE(client.takeOperations().empty());
  // Until the application reports again, the insertion stands before the caret.
  EXPECT_EQ(client.selectedRange(), (TextRange{4, 0}));
  EXPECT_EQ(client.substring({0, 4}), "今天你好");
}

TEST(DBusTextClient, DeclaresPasswordAndSensitiveFieldsAndConvertsTheCaret) {
  DBusTextClient client(
      [](const platform::Rect& r) {
        return platform::Rect{{r.origin.x, 800 - r.maxY()}, r.size};
      },
      nullptr);
  EXPECT_EQ(client.contentPurpose(), (TextClient::ContentPurpose{false, false}));
  client.setCapabilities(DBusTextClient::kCapabilityPassword |
                         DBusTextClient::kCapabilitySensitive);
  EXPECT_EQ(client.contentPurpose(), (TextClient::ContentPurpose{true, true}));
  EXPECT_FALSE(client.firstRect({0, 0}));
  client.setCaretRect({{113, 113}, {10, 15}});
  EXPECT_EQ(client.firstRect({0, 0}), (platform::Rect{{113, 672}, {10, 15}}));
}

}  // namespace
}  // namespace torvik::imk
