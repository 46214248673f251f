#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMECore/AI/ReplyPrompt.h"

namespace torvik {
namespace {

using Replies = std::vector<ReplySuggestion>;

TEST(ReplyAnswers, ParseReadsObjectsArraysAndPlainLines) {
  struct Case {
    const char* name;
    std::string answer;
    Replies expected;
  };
  const Case cases[] = {
      {"array in a code fence",
       "```json\n[{\"tag\":\"接梗\",\"text\":\"哈哈好\"},{\"tag\":\"约\",\"text\":\"周末见\"}]\n``"
       "`",
       {{"接梗", "哈哈好", ""}, {"约", "周末见", ""}}},
      {"object with context and replies",
       R"(好的：{"context":"对方问吃饭","replies":[{"tag":"答","text":" 吃了 ","en":" I ate \n"}]})",
       {{"答", "吃了", "I ate"}}},
      {"object without replies falls back to its array",
       R"({"context":"x","list":[{"text":"从数组来"}]})",
       {{"", "从数组来", ""}}},
      {"replies that are not all objects fall back to lines",
       R"({"replies":[{"text":"a"},"b"]})",
       {{"", R"({"replies":[{"text":"a"},"b"]})", ""}}},
      {"seven objects, a blank text skipped, odd members emptied",
       R"([{"text":"一"},{"text":"  "},{"text":"二","tag":7},{"text":"三","tag":" 标\n签 "},)"
       R"({"text":"四","en":5},{"text":"五"},{"text":"六"}])",
       {{"", "一", ""},
        {"", "二", ""},
        {"标\n签", "三", ""},
        {"", "四", ""},
        {"", "五", ""},
        {"", "六", ""}}},
      {"plain lines with list markers, at most three",
       "1. 第一条\n2) 第二条\n- 第三条\n• 第四条\n",
       {{"", "第一条", ""}, {"", "第二条", ""}, {"", "第三条", ""}}},
      {"digits go from both ends, fences and blanks are dropped",
       "```\n  \n12 点见 34\n```\n（好）",
       {{"", "点见", ""}, {"", "（好", ""}}},
      {"nothing readable", "  \n\n", {}},
      {"malformed JSON, then lines", "[{\"text\":\"断了\"", {{"", "[{\"text\":\"断了\"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplyPrompt::parse(c.answer), c.expected);
  }
}

TEST(ReplyAnswers, ScannerFindsCompletedObjectsAndTheOpenOne) {
  struct Case {
    const char* name;
    std::string answer;
    Replies items;
    std::optional<size_t> openObject;
  };
  const std::string second = R"({"context":"c","replies":[{"text":"一"},{"text":"有}括号)";
  const Case cases[] = {
      {"inside the second object, a brace in its string",
       second,
       {{"", "一", ""}},
       second.find("{\"text\":\"有")},
      {"closed array, text after it",
       R"([{"text":"一"}] 然后 {"text":"不算")",
       {{"", "一", ""}},
       std::nullopt},
      {"escaped quote keeps the string open", R"([{"text":"说\"}"},{"te)", {{"", "说\"}", ""}}, 19},
      {"no array at all", R"({"text":"一"})", {}, std::nullopt},
      {"bracket as the last byte", R"({"replies":[)", {}, std::nullopt},
      {"replies member wins over an earlier array",
       R"({"a":[1],"replies":[{"text":"二"}]})",
       {{"", "二", ""}},
       std::nullopt},
      {"blank reply closes without an item",
       R"([{"text":" "},{"text":"三"})",
       {{"", "三", ""}},
       std::nullopt},
      {"stray closing brace before any object", R"([}{"text":"四"}{)", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplyPrompt::Scan scan = ReplyPrompt::scanReplies(c.answer);
    EXPECT_EQ(scan.items, c.items);
    EXPECT_EQ(scan.openObject, c.openObject);
  }
}

TEST(ReplyAnswers, PartialReplyDecodesTheOpenText) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"growing text", R"([{"tag":"x","text" : "你好呀)", "你好呀"},
      {"escaped line break shows as a space", R"([{"text":"第一行\n第二)", "第一行 第二"},
      {"text ends two digits into a unicode escape", R"([{"text":"前\u4e)", "前"},
      {"complete unicode escape", R"([{"text":"前\u4e2d)", "前中"},
      {"surrogate half is dropped", R"([{"text":"a\ud83db)", "ab"},
      {"lone backslash at the end is dropped", R"([{"text":"末尾\)", "末尾"},
      {"escaped quote and backslash", R"([{"text":"说\"好\\)", "说\"好\\"},
      {"not hexadecimal ends the value", R"([{"text":"ab\uZZZZcd)", "ab"},
      {"value closed, object open", R"([{"text":"完了","tag":"还在)", "完了"},
      {"text not begun", R"([{"tag":"还在)", std::nullopt},
      {"blank text", R"([{"text":"  )", std::nullopt},
      {"no open object", R"([{"text":"完"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplyPrompt::partialReply(c.answer), c.expected);
  }
}

// An answer cut at every byte, as a stream may deliver it: the completed replies only grow and
// end as the whole answer's, and the partial reply is always the beginning of the reply being
// written (a multi-byte character cut in two shows as U+FFFD at the end).
TEST(ReplyAnswers, StreamCutAtEveryByte) {
  const std::string answer =
      "```json\n{\"context\":\"对方问 {周末}\",\"replies\":[\n"
      "  {\"tag\":\"接梗\",\"text\":\"哈哈 \\\"好\\\" 的 {呀}\"},\n"
      "  {\"tag\":\"关心\",\"text\":\"还好吗\\u003f 😀\",\"en\":\"ok?\"},\n"
      "  {\"tag\":\"约\",\"text\":\"周末 [见]\\\\\"}\n]}\n```";
  const Replies full = {
      {"接梗", "哈哈 \"好\" 的 {呀}", ""}, {"关心", "还好吗? 😀", "ok?"}, {"约", "周末 [见]\\", ""}};
  ASSERT_EQ(ReplyPrompt::completedReplies(answer), full);
  ASSERT_EQ(ReplyPrompt::parse(answer), full);

  const std::string replacement = "\xEF\xBF\xBD";
  size_t previous = 0;
  for (size_t cut = 0; cut <= answer.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string_view prefix = std::string_view(answer).substr(0, cut);
    const Replies done = ReplyPrompt::completedReplies(prefix);
    ASSERT_GE(done.size(), previous);
    ASSERT_LE(done.size(), full.size());
    EXPECT_TRUE(std::equal(done.begin(), done.end(), full.begin()));
    previous = done.size();

    const auto partial = ReplyPrompt::partialReply(prefix);
    if (!partial) continue;
    ASSERT_LT(done.size(), full.size());
    std::string shown = *partial;
    if (shown.ends_with(replacement)) shown.resize(shown.size() - replacement.size());
    EXPECT_TRUE(full[done.size()].text.starts_with(shown)) << *partial;
  }
  EXPECT_EQ(previous, full.size());
}

// An answer read piece by piece through one stream gives, after every piece, what the whole text
// so far gives read at once, however the pieces fall: the array named later by "replies", a
// member name, a colon or an escape split between pieces, a character cut in two.
TEST(ReplyAnswers, AStreamReadInPiecesAnswersAsTheWholeText) {
  const std::string answers[] = {
      "```json\n{\"context\":\"对方问 {周末}\",\"replies\":[\n"
      "  {\"tag\":\"接梗\",\"text\":\"哈哈 \\\"好\\\" 的 {呀}\"},\n"
      "  {\"tag\":\"关心\",\"text\" \u3000:\t\"还好吗\\u003f 😀\\n\",\"en\":\"ok?\"},\n"
      "  {\"tag\":\"约\",\"text\":\"周末 [见]\\\\\"}\n]}\n```",
      R"([{"text":"早先的数组"}] 后来 {"x":[1],"replies":[{"text":"二\ud83d\ude00"},{"text":"三)",
      R"({"replies":[{"tag":"a","text":"ab\uZZ12cd"},{"text" : "末\)",
      std::string("[{\"text\":\"坏字节\xff\xe4\xb8 与 \xe4\xb8\xad\"}, {\"text\":\"\xf0\x9f\x98"),
  };
  for (const auto& answer : answers) {
    for (size_t step = 1; step <= 7; ++step) {
      SCOPED_TRACE(answer.substr(0, 24) + " in pieces of " + std::to_string(step));
      ReplyPrompt::AnswerStream stream;
      for (size_t at = 0; at < answer.size(); at += step) {
        stream.append(std::string_view(answer).substr(at, step));
        const std::string_view sofar = std::string_view(answer).substr(0, at + step);
        const ReplyPrompt::Scan whole = ReplyPrompt::scanReplies(sofar);
        ASSERT_EQ(stream.scan().items, whole.items) << at;
        ASSERT_EQ(stream.scan().openObject, whole.openObject) << at;
        ASSERT_EQ(stream.partialReply(), ReplyPrompt::partialReply(sofar)) << at;
      }
    }
  }
}

}  // namespace
}  // namespace torvik
