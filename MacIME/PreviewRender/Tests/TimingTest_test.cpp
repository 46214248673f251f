#include "MacIME/PreviewRender/TimingTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IMECore/AI/ReplyPrompt.h"
#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/PreviewRender/PreviewRender.h"

namespace torvik::TimingTest {
namespace {

TEST(TimingCompareCount, TakesOnlyWholeIntegers) {
  const std::vector<std::pair<const char*, std::optional<int64_t>>> table = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+2", 2},
      {"0", 0},
      {"-3", -3},
      {"2 ", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const auto& [value, count] : table) {
    SCOPED_TRACE(value ? value : "(unset)");
    EXPECT_EQ(compareCount(value), count);
  }
}

TEST(TimingMedian, TakesTheUpperMiddleAndKeepsTheListInOrder) {
  EXPECT_EQ(median({}), -1);
  EXPECT_EQ(median({700, 900}), 900);
  EXPECT_EQ(median({900, 700, 800}), 800);
  EXPECT_EQ(median({-1, -1, 40}), -1);
  EXPECT_EQ(listText(std::vector<int64_t>{900, 700, 800}), "[900, 700, 800]");
  EXPECT_EQ(listText(std::vector<int64_t>{}), "[]");
}

TEST(TimingStreamBody, PicksTheContextAndTheMessageToAnswer) {
  const std::string reminder = ReplyPrompt::languageReminder();
  const std::string longText = std::string(1600, 'a');
  struct Case {
    std::string name;
    std::string conversation;
    std::optional<std::string> screen;
    std::optional<std::string> image;
    std::string user;  // the user text, or the text part of an image request
  };
  const std::vector<Case> table = {
      {"no context: the conversation alone", "你好", std::nullopt, std::nullopt, "你好"},
      {"long: only the last 1500 characters", longText, std::nullopt, std::nullopt,
       std::string(1500, 'a')},
      {"blank without context stays blank", " \n ", std::nullopt, std::nullopt, " \n "},
      {"empty screen is no context", "你好", std::string(), std::nullopt, "你好"},
      {"screen text, blank message", " \n", std::string("李雷：在吗"), std::nullopt,
       "【聊天窗口里识别出的文字】\n李雷：在吗\n\n【要回复的消息】\n（没有指定，请回复对方最近发来"
       "的消息）"},
      {"screen text, message of ideographic and no-break spaces", "\u3000\u00a0\u2028",
       std::string("李雷：在吗"), std::nullopt,
       "【聊天窗口里识别出的文字】\n李雷：在吗\n\n【要回复的消息】\n（没有指定，请回复对方最近发来"
       "的消息）"},
      {"image, message of ideographic spaces", "\u3000\u3000", std::nullopt,
       std::string("\xff\xd8jpeg"),
       "聊天窗口截图见附图。\n\n【要回复的消息】\n（没有指定，请回复对方最近发来的消息）"},
      {"a message with spaces around it is sent untrimmed", "\u3000在吗 ",
       std::string("李雷：在吗"), std::nullopt,
       "【聊天窗口里识别出的文字】\n李雷：在吗\n\n【要回复的消息】\n\u3000在吗 "},
      {"image", "在吗", std::nullopt, std::string("\xff\xd8jpeg"),
       "聊天窗口截图见附图。\n\n【要回复的消息】\n在吗"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    const auto body = streamBody(c.conversation, c.screen, c.image, true);
    EXPECT_EQ(body["model"], "gpt-6-luna");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["stream_options"]["include_usage"], true);
    EXPECT_EQ(body["max_completion_tokens"], 6000);
    EXPECT_EQ(body["reasoning_effort"], "none");
    EXPECT_FALSE(body.contains("temperature"));
    const auto& content = body["messages"][1]["content"];
    if (c.image) {
      ASSERT_TRUE(content.is_array());
      EXPECT_EQ(content[0]["text"], c.user + reminder);
      EXPECT_EQ(content[1]["image_url"]["url"], "data:image/jpeg;base64,/9hqcGVn");
      EXPECT_EQ(content[1]["image_url"]["detail"], "high");
    } else {
      EXPECT_EQ(content, c.user + reminder);
    }
  }
}

TEST(TimingStreamTimer, NotesFirstTextFirstReplyAndUsage) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int64_t firstText, firstReply, input, output;
    size_t linesRead;  // lines taken before the reading stopped
  };
  const std::vector<Case> table = {
      {"an empty first content fixes the first text",
       {R"(data: {"choices":[{"delta":{"content":""}}]})",
        R"(data: {"choices":[{"delta":{"content":"{\"replies\":[{\"text\":\"\",\"x\":1},{\"text\":\""}}]})",
        R"(data: {"choices":[{"delta":{"content":"好\""}}],"usage":null})",
        R"(data: {"choices":[],"usage":{"prompt_tokens":120,"completion_tokens":33}})",
        "data: [DONE]", R"(data: {"usage":{"prompt_tokens":1}})"},
       0,
       2,
       120,
       33,
       5},
      {"a member cut across chunks counts once its value has a character and its end",
       {R"(data: {"choices":[{"delta":{"content":"[{\"te"}}]})",
        R"(data: {"choices":[{"delta":{"content":"xt\" :"}}]})",
        R"(data: {"choices":[{"delta":{"content":" \"a"}}]})",
        R"(data: {"choices":[{"delta":{"content":"b"}}]})",
        R"(data: {"choices":[{"delta":{"content":"\"}"}}]})"},
       0,
       4,
       0,
       0,
       5},
      {"no content at all",
       {": keep-alive", "event: x", R"(data: {"error":{"message":"bad key"}})", "data: nonsense",
        "data: [1,2]", R"(data: {"usage":{"prompt_tokens":"9"}})"},
       -1,
       -1,
       0,
       0,
       6},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    StreamTimer timer;
    size_t read = 0;
    for (const auto& line : c.lines) {
      ++read;
      if (!timer.feed(line, static_cast<int64_t>(read - 1))) break;
    }
    EXPECT_EQ(read, c.linesRead);
    EXPECT_EQ(timer.firstTextMs, c.firstText);
    EXPECT_EQ(timer.firstReplyMs, c.firstReply);
    EXPECT_EQ(timer.inputTokens, c.input);
    EXPECT_EQ(timer.outputTokens, c.output);
  }
  StreamTimer none;
  EXPECT_EQ(
      streamLine("无上下文+英文", 12, none, 30),
      "无上下文+英文：响应头 12ms · 首字 -1ms · 第一条回复 -1ms · 全部 30ms · 输入 0 / 输出 0 "
      "tokens");
}

TEST(TimingMockWindow, PutsOwnBubblesRightAndWrapsLongPreviews) {
  auto window = TimingMockWindow::makeDefault();
  window.chats.push_back({"长", std::string(60, 'x')});
  std::vector<DrawnText> drawn;
  const QImage image = window.render(&drawn);
  ASSERT_EQ(image.size(), QSize(960, 640));
  // For a person to look at.
  std::filesystem::create_directories(TORVIK_PREVIEW_RENDER_DIR);
  PreviewRender::writePNG(
      image, std::filesystem::path(TORVIK_PREVIEW_RENDER_DIR) / "timing_mock_window.png");
  int right = 0;
  int left = 0;
  int previewLines = 0;
  for (const auto& text : drawn) {
    for (const auto& message : window.messages) {
      // The chat list repeats the last message as its first preview.
      if (text.text != message.text || text.rect.left() < 56 + 220) continue;
      // Every bubble leaves at least 120 points free on its far side of the conversation.
      if (message.mine) {
        ++right;
        EXPECT_GE(text.rect.left(), 56 + 220 + 1 + 16 + 120);
      } else {
        ++left;
        EXPECT_LE(text.rect.right(), 960 - 16 - 120);
      }
    }
    if (text.text.find('x') != std::string::npos) {
      ++previewLines;
      EXPECT_LE(text.rect.right(), 56 + 220);
    }
  }
  EXPECT_EQ(right, 2);
  EXPECT_EQ(left, 4);
  EXPECT_GE(previewLines, 2);
  // The own bubble's green, sampled inside the second message's bubble.
  for (const auto& text : drawn) {
    if (text.text != "好呀，我应该能到") continue;
    const QColor fill = image.pixelColor(static_cast<int>(text.rect.left()) - 5,
                                         static_cast<int>(text.rect.center().y()));
    EXPECT_NEAR(fill.greenF(), 0.92, 0.02);
    EXPECT_NEAR(fill.redF(), 0.58, 0.02);
  }
}

}  // namespace
}  // namespace torvik::TimingTest
