#include "IMECore/AI/ReplyPrompt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "IMECore/AI/Tests/AIServiceFixture.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(TORVIK_AI_GOLDEN) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ReplyPromptTest : public ::testing::Test {
 protected:
  void SetUp() override { ReplyPrompt::resetState(); }
  void TearDown() override { ReplyPrompt::resetState(); }
};

TEST_F(ReplyPromptTest, SystemPromptsMatchTheirGoldenTexts) {
  struct Case {
    const char* file;
    ReplyTone tone;
    bool wantEnglish;
    int64_t round;
    ReplyContextKind context;
    ReplyLanguage language;
    std::optional<std::string> persona;
    std::optional<std::string> speakerStyle;
    std::vector<std::string> samples;
    bool shortSummary;
    bool contextSummary;
  };
  const Case cases[] = {
      {"system-eq-plain.txt",
       ReplyTone::eq,
       false,
       0,
       ReplyContextKind::none,
       ReplyLanguage::automatic,
       std::nullopt,
       std::nullopt,
       {},
       true,
       true},
      {"system-funny-english-text-es.txt",
       ReplyTone::funny,
       true,
       2,
       ReplyContextKind::text,
       ReplyLanguage::es,
       "  你是我的朋友。\n",
       "\n说话短，爱用～  ",
       {"哈哈好的", "", "明天见\n拜拜"},
       true,
       true},
      {"system-decline-image-long.txt",
       ReplyTone::decline,
       false,
       1,
       ReplyContextKind::image,
       ReplyLanguage::en,
       std::nullopt,
       "   ",
       {},
       false,
       true},
      {"system-formal-text-nosummary.txt",
       ReplyTone::formal,
       false,
       0,
       ReplyContextKind::text,
       ReplyLanguage::automatic,
       std::nullopt,
       std::nullopt,
       {},
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto& state = ReplyPrompt::state();
    state.customStyle = c.persona;
    state.language = c.language;
    state.speakerStyle = c.speakerStyle;
    state.speakerSamples = c.samples;
    state.shortSummary = c.shortSummary;
    state.contextSummary = c.contextSummary;
    EXPECT_EQ(ReplyPrompt::system(c.tone, c.wantEnglish, c.round, c.context), golden(c.file));
  }
}

TEST_F(ReplyPromptTest, PersonaIsTheFirstNonBlankOfArgumentCustomAndDefault) {
  const std::string tone =
      "\n回复要先接住对方的情绪或点，再自然地表达自己的意思，让对方舒服又不显得敷衍。\n";
  struct Case {
    std::optional<std::string_view> argument;
    std::optional<std::string> custom;
    std::string expectedStart;
  };
  const Case cases[] = {
      {"   ", std::nullopt, std::string(ReplyPrompt::kDefaultStyle) + tone},
      {std::nullopt, "  你是我。\n", "你是我。" + tone},
      {" \n", "你是我。", "你是我。" + tone},
      {"用这个。", "你是我。", "用这个。" + tone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedStart);
    ReplyPrompt::state().customStyle = c.custom;
    const std::string prompt =
        ReplyPrompt::system(ReplyTone::eq, false, 0, ReplyContextKind::none, c.argument);
    EXPECT_TRUE(prompt.starts_with(c.expectedStart)) << prompt.substr(0, 300);
  }
}

TEST_F(ReplyPromptTest, SpeakerSectionListsAtMostThirtySamplesAndIsEmptyWithoutMaterial) {
  auto& state = ReplyPrompt::state();
  state.speakerSamples = {"", ""};
  EXPECT_EQ(ReplyPrompt::speakerSection(), "");
  EXPECT_EQ(
      ReplyPrompt::system(ReplyTone::eq, false, 0, ReplyContextKind::none).find("写得像我本人"),
      std::string::npos);

  state.speakerSamples.clear();
  for (int i = 0; i < 45; ++i) state.speakerSamples.push_back("样本" + std::to_string(i));
  const std::string section = ReplyPrompt::speakerSection();
  EXPECT_NE(section.find("- 样本29\n"), std::string::npos);
  EXPECT_EQ(section.find("- 样本30"), std::string::npos);
  EXPECT_EQ(section.find("我的说话风格："), std::string::npos);
}

TEST_F(ReplyPromptTest, LanguageRuleAndReminderFollowTheReplyLanguage) {
  EXPECT_EQ(ReplyPrompt::languageReminder(), "");
  ReplyPrompt::state().language = ReplyLanguage::es;
  EXPECT_EQ(ReplyPrompt::languageReminder(), "\n\n（回复用西班牙语写）");
  EXPECT_EQ(
      ReplyPrompt::languageRule(ReplyLanguage::de),
      "回复语言（以这条为准）：不管对方用什么语言，回复一律用德语写，要地道自然，像母语者在聊天里"
      "随手打的。tag 仍然用中文。\n");
}

TEST_F(ReplyPromptTest, UserMessageFramesTheConversationForEachKindOfContext) {
  struct Case {
    const char* name;
    std::string conversation;
    std::optional<std::string> screen;
    bool image;
    std::optional<std::string> roles;
    std::optional<std::string> lastLine;
    ReplyLanguage language;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing at all", "", std::nullopt, false, std::nullopt, std::nullopt,
       ReplyLanguage::automatic, ""},
      {"nothing but a reminder", " \n", std::nullopt, false, std::nullopt, "最后一条",
       ReplyLanguage::ja, " \n\n\n（回复用日语写）"},
      {"plain conversation", "周末去爬山吗", std::nullopt, false, "我：在", "最后一条",
       ReplyLanguage::automatic, "周末去爬山吗"},
      {"empty screen is no screen", "好呀", "", false, std::nullopt, std::nullopt,
       ReplyLanguage::automatic, "好呀"},
      {"screen with a target and a note", "在吗", "对方：在吗", false, "ignored",
       "最后一条是【对方】发的", ReplyLanguage::en,
       "【聊天窗口里识别出的文字】\n对方：在吗\n\n【要回复的消息】\n在吗\n\n（窗口里最后一条是【对"
       "方】发的）"
       "\n\n（回复用英语写）"},
      {"screen without a target", "", "[x 0.10-0.40] 吃了吗", false, std::nullopt, std::nullopt,
       ReplyLanguage::automatic,
       "【聊天窗口里识别出的文字】\n[x 0.10-0.40] 吃了吗\n\n【要回复的消息】\n"
       "（没有指定，请回复对方最近发来的消息）"},
      {"image with roles and last line", "", "ignored", true, "我：好\n对方：走",
       "最后一条是【对方】发的", ReplyLanguage::automatic,
       "聊天窗口截图见附图。\n\n【本地判断的说话人（最近几条，谁说的以这里为准）】\n我：好\n对方："
       "走"
       "\n\n【要回复的消息】\n（没有指定。最后一条是【对方】发的）"},
      {"image alone", "你好", std::nullopt, true, std::nullopt, std::nullopt,
       ReplyLanguage::automatic, "聊天窗口截图见附图。\n\n【要回复的消息】\n你好"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyPrompt::state().language = c.language;
    EXPECT_EQ(ReplyPrompt::userMessage(c.conversation, c.screen, c.image, c.roles, c.lastLine),
              c.expected);
  }
}

TEST_F(ReplyPromptTest, UserMessageKeepsTheLast1500Characters) {
  const std::string conversation = repeated("前", 500) + repeated("后", 1500);
  EXPECT_EQ(ReplyPrompt::userMessage(conversation, std::nullopt, false, std::nullopt, std::nullopt),
            repeated("后", 1500));
}

TEST_F(ReplyPromptTest, ScreenTranscriptKeepsTheBottomLinesInReadingOrder) {
  std::vector<ScreenLine> lines;
  for (int i = 0; i < 200; ++i) {
    lines.push_back({"第" + std::to_string(i) + "行", 0.1, 0.5, 0.001 + i * 0.005, 0.004});
  }
  const std::string transcript = ReplyPrompt::screenTranscript(lines, 90, 2800);
  const auto kept = text::split(transcript, '\n', true);
  ASSERT_EQ(kept.size(), 90u);
  EXPECT_EQ(kept.front(), "[x 0.10-0.50] 第110行");
  EXPECT_EQ(kept.back(), "[x 0.10-0.50] 第199行");

  // Tops within 0.004 of each other read left to right; blank lines go; the budget counts the
  // line breaks between lines.
  const std::vector<ScreenLine> row = {{"右", 0.6, 0.9, 0.503, 0.02},
                                       {"  ", 0.0, 0.1, 0.9, 0.02},
                                       {"左\n", 0.1, 0.3, 0.500, 0.02},
                                       {"上", 0.1, 0.3, 0.2, 0.02}};
  EXPECT_EQ(ReplyPrompt::screenTranscript(row, 90, 2800),
            "[x 0.10-0.30] 上\n[x 0.10-0.30] 左\n[x 0.60-0.90] 右");
  EXPECT_EQ(ReplyPrompt::screenTranscript(row, 90, 31), "[x 0.10-0.30] 左\n[x 0.60-0.90] 右");
  EXPECT_EQ(ReplyPrompt::screenTranscript(row, 90, 14), "");
  EXPECT_EQ(ReplyPrompt::screenTranscript(row, 1, 2800), "[x 0.60-0.90] 右");
}

TEST_F(ReplyPromptTest, EditableStyleDropsCommentLines) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"# 说明\n  # 缩进的说明\n\n说话直接", "说话直接"},
      {"#a\n\t#b\n", std::nullopt},
      {"第一行\n\n 第二行 # 不是说明\n", "第一行\n\n 第二行 # 不是说明"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplyPrompt::style(c.text), c.expected);
  }
}

TEST_F(ReplyPromptTest, TemperatureRisesAfterTheFirstBatch) {
  EXPECT_EQ(ReplyPrompt::temperature(0), 0.8);
  EXPECT_EQ(ReplyPrompt::temperature(1), 1.0);
  EXPECT_EQ(ReplyPrompt::temperature(5), 1.0);
}

// The request service sends the reply prompt and reads the answer with these readers unless it
// is given others.
class DefaultReplyTextsTest : public test::AIServiceTest {
 protected:
  void SetUp() override { ReplyPrompt::resetState(); }
  void TearDown() override { ReplyPrompt::resetState(); }
};

TEST_F(DefaultReplyTextsTest, StreamedRepliesCarryTheReplyPrompt) {
  using nlohmann::json;
  ReplyPrompt::state().language = ReplyLanguage::fr;
  workflow = [](const httplib::Request&, httplib::Response& response) {
    const std::string answer = R"({"context":"对方问","replies":[{"tag":"好","text":"Oui"}]})";
    sse(response, {"data: " + json{{"event", "text_chunk"}, {"data", {{"text", answer}}}}.dump()});
  };
  start();
  std::optional<MacAI::RepliesResult> result;
  MacAI::ReplyHandlers handlers;
  handlers.completion = [&](MacAI::RepliesResult r) { result = std::move(r); };
  service().streamReplies({.conversation = "在吗", .screen = "对方：在吗"}, std::nullopt,
                          std::move(handlers));
  test::runUntil(loop_, [&] { return result.has_value(); });
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, (std::vector<ReplySuggestion>{{"好", "Oui", ""}}));

  const auto runs = seen("/v1/ai/workflow");
  ASSERT_EQ(runs.size(), 1u);
  const std::string sent = json::parse(runs[0].body)["inputs"]["input_prompt"].get<std::string>();
  const std::string system = ReplyPrompt::system(ReplyTone::eq, false, 0, ReplyContextKind::text);
  const std::string user =
      ReplyPrompt::userMessage("在吗", "对方：在吗", false, std::nullopt, std::nullopt);
  EXPECT_TRUE(sent.starts_with(system + "\n\n"));
  EXPECT_NE(sent.find("<input>\n" + user + "\n</input>"), std::string::npos);
}

}  // namespace
}  // namespace torvik
