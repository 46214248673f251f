#include "IMECore/AI/ChatRoles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik {
namespace {

using enum ChatSpeaker;

ScreenLine line(std::string text, double minX, double maxX, double top, double height = 0.03) {
  return {std::move(text), minX, maxX, top, height};
}

// A one-to-one chat as a recogniser reads it: the title, a time stamp, bubbles on both sides (a
// two-line one among them), and the unsent draft in the input box. The lines come unordered.
std::vector<ScreenLine> twoSidedChat() {
  return {
      line("山脚见", 0.08, 0.25, 0.395),     line("张三", 0.46, 0.54, 0.02),
      line("10:30", 0.46, 0.54, 0.15, 0.02), line("周末去爬山吗", 0.08, 0.40, 0.20),
      line("好呀几点", 0.70, 0.92, 0.28),    line("早上八点", 0.08, 0.30, 0.36),
      line("行 我带水！", 0.75, 0.92, 0.46), line("  ", 0.3, 0.4, 0.5),
      line("那我先睡了", 0.10, 0.35, 0.90),
  };
}

TEST(ChatRoles, TwoSidedChatIsAttributedByColumnAndSentMessages) {
  const std::vector<std::string> mine = {"行，我带水"};
  const auto turns = ChatRoles::turns(twoSidedChat(), mine, std::string("那我先睡了"));
  const std::vector<ChatTurn> expected = {
      {system, "张三", false, 0.46, 0.54},         {system, "10:30", false, 0.46, 0.54},
      {them, "周末去爬山吗", false, 0.08, 0.40},   {me, "好呀几点", false, 0.70, 0.92},
      {them, "早上八点山脚见", false, 0.08, 0.30}, {me, "行 我带水！", true, 0.75, 0.92},
  };
  EXPECT_EQ(turns, expected);
  EXPECT_TRUE(ChatRoles::confident(turns));
  EXPECT_EQ(ChatRoles::transcript(turns, 2400),
            "〔张三〕\n〔10:30〕\n对方：周末去爬山吗\n我：好呀几点\n对方：早上八点山脚见\n我：行 "
            "我带水！");
  // The budget keeps the newest lines; a line that does not fit ends the walk.
  EXPECT_EQ(ChatRoles::transcript(turns, 20), "对方：早上八点山脚见\n我：行 我带水！");
  EXPECT_EQ(ChatRoles::transcript(turns, 6), "");
  EXPECT_EQ(ChatRoles::lastLine(turns),
            "最后一条是【我】发的：「行 "
            "我带水！」，对方还没回。对方在这之前最近说的是：「早上八点山脚见」。");

  // Without the draft it is a bubble of the other side, and the last line says so.
  const auto withDraft = ChatRoles::turns(twoSidedChat(), mine, std::nullopt);
  ASSERT_EQ(withDraft.size(), expected.size() + 1);
  EXPECT_EQ(withDraft.back().speaker, them);
  EXPECT_EQ(ChatRoles::lastLine(withDraft), "最后一条是【对方】发的：「那我先睡了」。");
}

TEST(ChatRoles, BubblesAndSpeakersOnRecordedLayouts) {
  struct Case {
    const char* name;
    std::vector<ScreenLine> lines;
    std::vector<std::string> mine;
    std::vector<ChatTurn> expected;
  };
  const std::string name13 = "一二三四五六七八九十一二三";
  const Case cases[] = {
      {"group chat: a smaller name line goes in front",
       {line("李四", 0.08, 0.15, 0.50, 0.02), line("明天开会", 0.08, 0.35, 0.525),
        line("好", 0.80, 0.92, 0.60), line("收到", 0.08, 0.20, 0.70)},
       {},
       {{them, "（李四）明天开会", false, 0.08, 0.35},
        {me, "好", false, 0.80, 0.92},
        {them, "收到", false, 0.08, 0.20}}},
      {"a 13-character first line stays in the message",
       {line(name13, 0.08, 0.40, 0.50, 0.02), line("明天开会", 0.08, 0.35, 0.525)},
       {},
       {{unknown, name13 + "明天开会", false, 0.08, 0.40}}},
      {"English lines join with spaces, Chinese without",
       {line("see you", 0.08, 0.30, 0.30), line("tomorrow", 0.08, 0.28, 0.335),
        line("明天", 0.75, 0.92, 0.45), line("见", 0.75, 0.80, 0.485)},
       {},
       {{them, "see you tomorrow", false, 0.08, 0.30}, {me, "明天见", false, 0.75, 0.92}}},
      {"one-sided: only a sent message is mine",
       {line("在吗", 0.08, 0.20, 0.30), line("我到了楼下", 0.08, 0.30, 0.40)},
       {"我到了楼下。"},
       {{unknown, "在吗", false, 0.08, 0.20}, {me, "我到了楼下", true, 0.08, 0.30}}},
      {"two-sided: a short match on the left is theirs, a long one mine",
       {line("好的", 0.08, 0.20, 0.30), line("行", 0.80, 0.92, 0.40),
        line("我马上就到", 0.08, 0.40, 0.50)},
       {"好的", "我马上就到"},
       {{them, "好的", false, 0.08, 0.20},
        {me, "行", false, 0.80, 0.92},
        {me, "我马上就到", true, 0.08, 0.40}}},
      {"a bubble from edge to edge is undecided",
       {line("左边", 0.08, 0.30, 0.30), line("右边", 0.70, 0.92, 0.40),
        line("很长很长的一条消息", 0.08, 0.92, 0.50)},
       {},
       {{them, "左边", false, 0.08, 0.30},
        {me, "右边", false, 0.70, 0.92},
        {unknown, "很长很长的一条消息", false, 0.08, 0.92}}},
      {"without heights the pitch is the unit: half a unit apart joins",
       {line("甲", 0.10, 0.30, 0.30, 0), line("乙", 0.10, 0.30, 0.35, 0),
        line("丙", 0.10, 0.30, 0.425, 0)},
       {},
       {{unknown, "甲乙丙", false, 0.10, 0.30}}},
      {"without heights, a different column starts a bubble",
       {line("甲", 0.10, 0.30, 0.30, 0), line("乙", 0.13, 0.30, 0.35, 0)},
       {},
       {{unknown, "甲", false, 0.10, 0.30}, {unknown, "乙", false, 0.13, 0.30}}},
      {"no lines", {line(" \n", 0.1, 0.2, 0.3)}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChatRoles::turns(c.lines, c.mine, std::nullopt), c.expected);
  }
}

TEST(ChatRoles, LastLineQuotesFortyCharactersAndSkipsNotices) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "字";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "字";
  const std::vector<ChatTurn> turns = {{them, fifty, false, 0.1, 0.4},
                                       {system, "10:31", false, 0.46, 0.54}};
  EXPECT_EQ(ChatRoles::lastLine(turns), "最后一条是【对方】发的：「" + forty + "…」。");
  EXPECT_EQ(ChatRoles::last(turns)->text, fifty);
  const std::vector<ChatTurn> undecided = {{unknown, "嗯", false, 0.3, 0.6}};
  EXPECT_EQ(ChatRoles::lastLine(undecided), std::nullopt);
  EXPECT_FALSE(ChatRoles::confident(undecided));
  EXPECT_EQ(ChatRoles::lastLine({}), std::nullopt);
  EXPECT_EQ(ChatRoles::transcript(undecided, 100), "？[x 0.30-0.60]：嗯");
  EXPECT_EQ(ChatRoles::lastLine(std::vector<ChatTurn>{{me, "在？", false, 0.7, 0.9}}),
            "最后一条是【我】发的：「在？」，对方还没回。");
}

TEST(ChatRoles, NormalizeAndMatchesMine) {
  EXPECT_EQ(ChatRoles::normalize(" Hello, 世界！😀 Ⅻ é\n"), "hello世界ⅻé");
  struct Case {
    std::string text;
    std::vector<std::string> mine;
    bool expected;
  };
  const Case cases[] = {
      {"", {""}, false},
      {"好的", {"好的"}, true},
      {"好的呀", {"好的"}, false},
      {"明天见面吧", {"明天见面"}, true},
      {"明天见", {"明天见面吧"}, false},
      {"abcd", {"xabcdx"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ChatRoles::matchesMine(c.text, c.mine), c.expected);
  }
}

TEST(ChatRoles, SpeakerRawValues) {
  for (const ChatSpeaker s : {me, them, system, unknown}) {
    EXPECT_EQ(chatSpeakerFromRaw(rawValue(s)), s);
  }
  EXPECT_EQ(rawValue(them), "对方");
  EXPECT_EQ(chatSpeakerFromRaw("他"), std::nullopt);
}

}  // namespace
}  // namespace torvik
