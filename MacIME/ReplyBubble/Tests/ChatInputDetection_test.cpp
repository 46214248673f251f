#include "MacIME/ReplyBubble/ChatInputDetection.h"

#include <gtest/gtest.h>

#include "MacIME/InTextTranslation/ChatApps.h"

namespace torvik {
namespace {

using ChatInputDetection::AXProbe;
using ChatInputDetection::FocusInfo;
using platform::Rect;

// A field that reports its whole text, only its caret, or nothing.
class ReportingClient final : public imk::TextClient {
 public:
  std::optional<std::string> text;  // none: the text is never given
  imk::TextRange selection{};       // location kNotFound: no caret reported
  void insertText(std::string_view, imk::TextRange) override {}
  void setMarkedText(std::string_view, imk::TextRange, imk::TextRange) override {}
  imk::TextRange selectedRange() override { return selection; }
  std::optional<std::string> substring(imk::TextRange range) override {
    if (!text) return std::nullopt;
    return text->substr(0, std::min<size_t>(text->size(), static_cast<size_t>(range.length)));
  }
  std::optional<Rect> lineRect(int64_t) override { return std::nullopt; }
  std::optional<Rect> firstRect(imk::TextRange) override { return std::nullopt; }
  std::string bundleIdentifier() override { return "wechat"; }
};

TEST(ChatInputDetection, TellsAnEmptyBoxFromWhatTheClientReports) {
  constexpr double kNow = 1000;
  struct Case {
    const char* name;
    std::optional<std::string> text;
    imk::TextRange selection;
    std::optional<std::string> lastReply;
    bool caretReportedBefore;
    std::optional<double> draftAt;
    bool composing;
    bool empty;
  } cases[] = {
      {"nothing reported, nothing typed",
       std::nullopt,
       {},
       std::nullopt,
       false,
       std::nullopt,
       false,
       true},
      {"the last reply alone", "好的", {2, 0}, "好的", false, std::nullopt, false, true},
      {"the last reply within spaces and a line break",
       "  好的\n",
       {3, 0},
       "好的",
       false,
       std::nullopt,
       false,
       true},
      {"other text", "abc", {3, 0}, std::nullopt, false, std::nullopt, false, false},
      {"white space only", " \n ", {1, 0}, std::nullopt, false, std::nullopt, false, true},
      {"much longer than the reply",
       std::string(36, 'a'),
       {36, 0},
       "abc",
       false,
       std::nullopt,
       false,
       false},
      {"a caret past 0 with unreadable text",
       std::nullopt,
       {3, 0},
       std::nullopt,
       false,
       std::nullopt,
       false,
       false},
      {"caret back at 0 after reporting it",
       std::nullopt,
       {0, 0},
       std::nullopt,
       true,
       std::nullopt,
       false,
       true},
      {"letters typed 100 s ago into a silent client",
       std::nullopt,
       {},
       std::nullopt,
       false,
       kNow - 100,
       false,
       false},
      {"letters typed 300 s ago", std::nullopt, {}, std::nullopt, false, kNow - 300, false, true},
      {"an empty text reported after letters typed",
       "",
       {0, 0},
       std::nullopt,
       false,
       kNow - 1,
       false,
       true},
      {"a composition under way", "", {0, 0}, std::nullopt, false, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatSharedState shared;
    shared.sharedLastReply = c.lastReply;
    if (c.caretReportedBefore) shared.caretReported["wechat"] = true;
    if (c.draftAt) shared.draftAt["wechat"] = *c.draftAt;
    ReportingClient client;
    client.text = c.text;
    client.selection = c.selection;
    EXPECT_EQ(ChatInputDetection::inputLooksEmpty(client, c.composing, "wechat", shared, kNow),
              c.empty);
  }
}

TEST(ChatInputDetection, LearnsWhatAnApplicationReports) {
  ChatSharedState shared;
  ReportingClient client;
  client.text = "hi";
  static_cast<void>(ChatInputDetection::inputLooksEmpty(client, false, "wechat", shared, 0));
  EXPECT_TRUE(shared.lengthReported.contains("wechat"));
  // A box that once reported its text and now gives nothing is empty.
  client.text = std::nullopt;
  client.selection = {};
  shared.draftAt["wechat"] = 0;
  EXPECT_TRUE(ChatInputDetection::inputLooksEmpty(client, false, "wechat", shared, 1));
  // One probed and found silent goes by what was typed there, as one never probed does.
  shared.lengthReported["qq"] = false;
  shared.draftAt["qq"] = 0;
  EXPECT_FALSE(ChatInputDetection::inputLooksEmpty(client, false, "qq", shared, 100));
  EXPECT_TRUE(ChatInputDetection::inputLooksEmpty(client, false, "qq", shared, 300));
}

TEST(ChatInputDetection, FindsTheSpotFromTheProbeAndTheCaret) {
  const Rect window{{0, 0}, {800, 600}};
  const Rect lowBox{{100, 40}, {500, 60}};  // y up: near the window's bottom
  const Rect caretInBox{{120, 70}, {1, 18}};
  const Rect caretHigh{{120, 500}, {1, 18}};
  const auto probe = [&](std::optional<FocusInfo> focus, double at = 10) {
    return std::optional<AXProbe>(AXProbe{7, at, {window}, std::move(focus)});
  };
  struct Case {
    const char* name;
    std::optional<AXProbe> probe;
    std::optional<Rect> caret;
    std::optional<Rect> spot;
    std::string note;
  } cases[] = {
      {"no probe yet", std::nullopt, caretInBox, std::nullopt,
       "读不到光标位置（辅助功能信息还在读）"},
      {"a probe of another process", AXProbe{8, 10, {window}, std::nullopt}, caretInBox,
       std::nullopt, "读不到光标位置（辅助功能信息还在读）"},
      {"a stale probe", probe(std::nullopt, 8.5), caretInBox, std::nullopt,
       "读不到光标位置（辅助功能信息还在读）"},
      {"a search field", probe(FocusInfo{"text", "search", lowBox}), caretInBox, std::nullopt,
       "焦点在搜索框"},
      {"a password field", probe(FocusInfo{"secureText", "", lowBox}), caretInBox, std::nullopt,
       "焦点在密码框"},
      {"a button", probe(FocusInfo{"push-button", "", lowBox}), caretInBox, std::nullopt,
       "焦点不在输入框（push-button）"},
      {"a box taller than 60 % of the window",
       probe(FocusInfo{"text", "", Rect{{0, 0}, {800, 400}}}), caretInBox, std::nullopt,
       "不像聊天输入框（text 高 400，窗口高 600）"},
      {"a box in the upper half", probe(FocusInfo{"text", "", Rect{{0, 400}, {800, 60}}}),
       caretHigh, std::nullopt, "不像聊天输入框（text 高 60，窗口高 600）"},
      {"a box outside every window", probe(FocusInfo{"text", "", Rect{{900, 40}, {100, 60}}}),
       caretInBox, std::nullopt, "输入框不在窗口里（text）"},
      {"the caret inside the box", probe(FocusInfo{"text", "", lowBox}), caretInBox, caretInBox,
       "text"},
      {"the caret elsewhere: a mark in the box", probe(FocusInfo{"entry", "", lowBox}), caretHigh,
       Rect{{108, 78}, {1, 18}}, "entry 按输入框位置"},
      {"no focus, the caret low", probe(std::nullopt), caretInBox, caretInBox,
       "无辅助功能信息 按光标位置"},
      {"no focus, the caret high", probe(std::nullopt), caretHigh, std::nullopt,
       "光标在窗口上半部分，不像聊天输入框（无辅助功能信息）"},
      {"no focus, no caret", probe(std::nullopt), std::nullopt, std::nullopt,
       "读不到光标位置（无辅助功能信息）"},
      {"an unknown role decides by the caret", probe(FocusInfo{"", "", std::nullopt}), caretInBox,
       caretInBox, "未知焦点 按光标位置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto spot = ChatInputDetection::chatInputSpot(c.probe, 7, c.caret, 10);
    EXPECT_EQ(spot.rect, c.spot);
    EXPECT_EQ(spot.note, c.note);
  }
}

TEST(ChatInputDetection, KeepsOnlyTheApplicationsOrdinaryWindowsInDesktopPoints) {
  const std::vector<ChatInputDetection::ListedFrame> list = {
      {7, Rect{{10, 20}, {400, 300}}, 0},
      {7, Rect{{0, 0}, {150, 300}}, 0},  // too narrow
      {7, Rect{{0, 0}, {400, 300}}, 1},  // a panel
      {8, Rect{{0, 0}, {400, 300}}, 0},  // another process
      {std::nullopt, Rect{{0, 0}, {400, 300}}, 0},
  };
  const auto windows = ChatInputDetection::appWindows(list, 7, 800);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0], (Rect{{10, 480}, {400, 300}}));
}

TEST(ChatInputDetection, NamesASearchFieldByItsTexts) {
  EXPECT_EQ(ChatInputDetection::subroleFromHints({"Search contacts"}), "search");
  EXPECT_EQ(ChatInputDetection::subroleFromHints({"搜索"}), "search");
  EXPECT_EQ(ChatInputDetection::subroleFromHints({"Message", "输入消息"}), "");
}

}  // namespace
}  // namespace torvik
