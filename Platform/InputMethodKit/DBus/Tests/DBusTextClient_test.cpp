#include "InputMethodKit/DBus/DBusTextClient.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Utf8.h"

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

  // An empty field is known: its caret stands at 0, where a reply is filled in.
  client.setSurroundingText("", 0, 0);
  EXPECT_EQ(client.selectedRange(), (TextRange{0, 0}));
  EXPECT_EQ(client.substring({0, 0}), "");

  constexpr uint32_t unknown = DBusTextClient::kUnknownPosition;
  client.setSurroundingText("", unknown, unknown);  // the application reports no text
  EXPECT_TRUE(client.selectedRange().isNotFound());
  EXPECT_FALSE(client.substring({0, 0}));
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

TEST(DBusTextClient, AReplacementAroundTheCaretIsSentAsDeletionsAndACommit) {
  using Kind = ClientOp::Kind;
  struct Case {
    const char* name;
    uint32_t cursor, anchor;
    TextRange range;
    std::vector<ClientOp> ops;
    bool textKnownAfter;
  };
  // "a😀你好b": the emoji is one character (scalar) but two UTF-16 units.
  const Case cases[] = {
      {"the range before the caret, counted in characters", 4, 4, {1, 4},
       {{Kind::deleteBefore, "", 3}, {Kind::commit, "Hi", -1}}, false},
      {"a range around the caret", 3, 3, {3, 2},
       {{Kind::deleteBefore, "", 1}, {Kind::deleteAfter, "", 1}, {Kind::commit, "Hi", -1}}, false},
      {"the selection is replaced by the commit alone", 2, 4, {3, 2},
       {{Kind::commit, "Hi", -1}}, true},
      {"a range away from the caret is not the frontend's to replace", 5, 5, {0, 1},
       {{Kind::commit, "Hi", -1}}, true},
      {"an empty range", 4, 4, {4, 0}, {{Kind::commit, "Hi", -1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DBusTextClient client(nullptr, nullptr);
    client.setSurroundingText("a😀你好b", c.cursor, c.anchor);
    client.insertText("Hi", c.range);
    EXPECT_EQ(client.takeOperations(), c.ops);
    // After a replacement the program waits for the application's own report.
    EXPECT_EQ(!client.selectedRange().isNotFound(), c.textKnownAfter);
  }
  DBusTextClient unknown(nullptr, nullptr);
  unknown.insertText("Hi", {0, 2});
  EXPECT_EQ(unknown.takeOperations(), (std::vector<ClientOp>{{Kind::commit, "Hi", -1}}));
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

// A character's rectangle comes from the source of character rectangles, asked by the scalar
// offset into the reported text; the caret's rectangle never stands in for it.
TEST(DBusTextClient, CharacterRectanglesAreAskedByScalarOffset) {
  std::vector<int64_t> asked;
  DBusTextClient client([](const platform::Rect& r) { return r; }, nullptr);
  client.setCaretRect({{5, 5}, {1, 15}});
  client.setSurroundingText("😀你好", 3, 3);
  EXPECT_FALSE(client.firstRect({2, 1}));
  client.setCharacterRects([&](int64_t offset) -> std::optional<platform::Rect> {
    asked.push_back(offset);
    return platform::Rect{{10.0 * double(offset), 20}, {12, 18}};
  });
  struct Case {
    TextRange range;
    std::optional<platform::Rect> rect;
  };
  const Case cases[] = {
      {{0, 0}, platform::Rect{{5, 5}, {1, 15}}},   // the caret
      {{2, 1}, platform::Rect{{10, 20}, {12, 18}}},  // 你: after the surrogate pair of 😀
      {{3, 1}, platform::Rect{{20, 20}, {12, 18}}},  // 好
      {{0, 2}, platform::Rect{{0, 20}, {12, 18}}},   // the pair itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.location);
    EXPECT_EQ(client.firstRect(c.range), c.rect);
  }
  EXPECT_EQ(asked, (std::vector<int64_t>{1, 2, 0}));
  client.setSurroundingText("", DBusTextClient::kUnknownPosition, DBusTextClient::kUnknownPosition);
  EXPECT_FALSE(client.firstRect({2, 1}));
}

// A field the frontend reports nothing of, reached another way: read, and replaced in place.
TEST(DBusTextClient, AClientWithoutSurroundingTextIsReadAndReplacedThroughTheFieldAccess) {
  struct Field {
    std::string text = "a😀你好";
    int64_t start = 4, end = 4;  // scalars
    std::vector<std::string> programs;
  } field;
  DBusTextClient client(nullptr, nullptr);
  client.setProgram("gedit");
  DBusTextClient::FieldAccess access;
  access.read = [&](const std::string& program) -> std::optional<DBusTextClient::FieldText> {
    field.programs.push_back(program);
    return DBusTextClient::FieldText{field.text, field.start, field.end};
  };
  access.replace = [&](const std::string& program, int64_t from, int64_t to,
                       std::string_view text) {
    field.programs.push_back(program);
    // The emoji counts one scalar: from and to are scalars of the field's text.
    const size_t fromByte =
        platform::utf8::byteOffsetOfScalar(field.text, static_cast<size_t>(from));
    const size_t toByte = platform::utf8::byteOffsetOfScalar(field.text, static_cast<size_t>(to));
    field.text = field.text.substr(0, fromByte) + std::string(text) + field.text.substr(toByte);
    field.start = field.end = from + 2;  // "Hi"
    return true;
  };
  client.setFieldAccess(access);

  // A client that declares surrounding text is never read another way.
  client.setCapabilities(DBusTextClient::kCapabilitySurroundingText);
  EXPECT_TRUE(client.selectedRange().isNotFound());
  EXPECT_TRUE(field.programs.empty());

  client.setCapabilities(0);
  EXPECT_EQ(client.selectedRange(), (TextRange{5, 0}));  // UTF-16 units
  EXPECT_EQ(client.substring({1, 2}), "😀");
  EXPECT_EQ(client.substring({3, 2}), "你好");
  client.insertText("Hi", {3, 2});
  EXPECT_TRUE(client.takeOperations().empty()) << "replaced in the field, nothing committed";
  EXPECT_EQ(field.text, "a😀Hi");
  EXPECT_EQ(client.selectedRange(), (TextRange{5, 0}));
  EXPECT_EQ(field.programs, std::vector<std::string>(field.programs.size(), "gedit"));

  // A range past the field's text, or a field that cannot be reached: committed at the caret.
  client.insertText("x", {4, 9});
  field.start = 9;  // a selection that does not fit the text reads as none
  EXPECT_TRUE(client.selectedRange().isNotFound());
  access.replace = [](const std::string&, int64_t, int64_t, std::string_view) { return false; };
  client.setFieldAccess(access);
  field.start = 3;
  client.insertText("y", {0, 1});
  const auto ops = client.takeOperations();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], (ClientOp{ClientOp::Kind::commit, "x", -1}));
  EXPECT_EQ(ops[1], (ClientOp{ClientOp::Kind::commit, "y", -1}));
  EXPECT_EQ(field.text, "a😀Hi");
}

}  // namespace
}  // namespace torvik::imk
