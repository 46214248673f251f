#include "MacIME/MessageSender/MessageSender.h"

#include <gtest/gtest.h>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {
namespace {

using Key = MessageSender::Key;

// A desktop with one chat window (process 7) in front, until a step moves the focus away.
class FakeDesktop final : public MessageSender::Desktop {
 public:
  bool keys = true;
  bool capture = true;
  bool hasWindow = true;
  std::optional<std::string> title = "小林";
  int32_t frontPid = 7;
  std::vector<Key> posted;
  std::vector<std::string> committed;
  std::vector<std::string> copied;
  // Runs at each look at the active window, which comes before every key and commit (the user
  // may switch away meanwhile).
  std::function<void(FakeDesktop&)> beforeKey;

  bool keysAllowed() override { return keys; }
  bool screenCaptureAllowed() override { return capture; }
  std::optional<MessageSender::Window> findWindow(
      const std::vector<std::string>& programs) override {
    if (!hasWindow || programs.empty() || programs.front() != "wechat") return std::nullopt;
    return MessageSender::Window{100, 7};
  }
  bool activate(const MessageSender::Window&) override { return true; }
  std::optional<MessageSender::Window> activeWindow() override {
    if (beforeKey) beforeKey(*this);
    return MessageSender::Window{100, frontPid};
  }
  bool post(Key key) override {
    posted.push_back(key);
    return true;
  }
  bool commit(const MessageSender::Window& window, std::string_view text) override {
    if (window.pid != frontPid) return false;
    committed.emplace_back(text);
    return true;
  }
  void copy(std::string_view text) override { copied.emplace_back(text); }
  void readTitle(const MessageSender::Window&,
                 std::function<void(std::optional<std::string>)> done) override {
    done(title);
  }
};

struct Outcome {
  bool ok = false;
  std::string note;
  int calls = 0;
};

TEST(MessageSender, CarriesTheMessageOutOrSaysWhyNot) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    const char* name;
    std::string app, to, text;
    bool send;
    std::function<void(FakeDesktop&)> setUp;
    bool ok;
    std::string note;
    std::vector<Key> keys;
    std::vector<std::string> committed;
  } cases[] = {
      {"sent into WeChat, its name matched without letter case",
       "WeChat",
       "小林",
       "明天\r\n见",
       true,
       nullptr,
       true,
       "已发给「小林」（微信）",
       {Key::search, Key::selectAll, Key::returnKey, Key::returnKey},
       {"小林", "明天 见"}},
      {"the empty app name is WeChat; not asked to send",
       "",
       "小林",
       "好",
       false,
       nullptr,
       true,
       "已打开和「小林」的聊天并填好，按回车就发出",
       {Key::search, Key::selectAll, Key::returnKey},
       {"小林", "好"}},
      {"without screen capture: filled, never sent",
       "wechat",
       "小林",
       "好",
       true,
       [](FakeDesktop& d) { d.capture = false; },
       true,
       "已填好没发：没有屏幕录制权限，核对不了聊天对象，请看一眼再按回车",
       {Key::search, Key::selectAll, Key::returnKey},
       {"小林", "好"}},
      {"a name with a space and capitals matches the title written without",
       "微信",
       "Li Lei",
       "hi",
       true,
       [](FakeDesktop& d) { d.title = "lilei\n(3)"; },
       true,
       "已发给「Li Lei」（微信）",
       {Key::search, Key::selectAll, Key::returnKey, Key::returnKey},
       {"Li Lei", "hi"}},
      {"the first word of the name only does not match",
       "wechat",
       "Li Lei",
       "hi",
       true,
       [](FakeDesktop& d) { d.title = "Li"; },
       false,
       "打开的聊天对不上「Li Lei」（看到的是「Li」），没填也没发",
       {Key::search, Key::selectAll, Key::returnKey, Key::escape},
       {"Li Lei"}},
      {"no window to check",
       "wechat",
       "小林",
       "hi",
       true,
       [](FakeDesktop& d) { d.title = std::nullopt; },
       false,
       "打开的聊天对不上「小林」（看到的是「找不到窗口」），没填也没发",
       {Key::search, Key::selectAll, Key::returnKey, Key::escape},
       {"小林"}},
      {"the user switched away during the first wait",
       "wechat",
       "小林",
       "hi",
       true,
       [](FakeDesktop& d) { d.frontPid = 9; },
       false,
       "微信没到最前面，没发",
       {},
       {}},
      {"the user switched away before the final Return",
       "wechat",
       "小林",
       "hi",
       true,
       [](FakeDesktop& d) {
         d.beforeKey = [](FakeDesktop& d) {
           if (d.committed.size() == 2) d.frontPid = 9;
         };
       },
       false,
       "已填好，但微信没在最前面了，没按发送",
       {Key::search, Key::selectAll, Key::returnKey},
       {"小林", "hi"}},
      {"an application it cannot drive gets the text copied",
       "Telegram",
       "小林",
       "hi",
       true,
       nullptr,
       false,
       "这个软件还不能自动发：话已经复制好了，粘贴给「小林」就行",
       {},
       {}},
      {"WeChat not running",
       "wechat",
       "小林",
       "hi",
       true,
       [](FakeDesktop& d) { d.hasWindow = false; },
       false,
       "没找到微信",
       {},
       {}},
      {"no keys to post",
       "wechat",
       "小林",
       "hi",
       true,
       [](FakeDesktop& d) { d.keys = false; },
       false,
       "要先让 Zefra 输入法能向其他程序发按键（需要 X11 桌面的 XTest 扩展）",
       {},
       {}},
      {"an empty contact",
       "wechat",
       "  ",
       "hi",
       true,
       nullptr,
       false,
       "没说清发给谁、发什么",
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualRunLoop loop;
    loop.installAsMainQueue();
    auto desktop = std::make_shared<FakeDesktop>();
    if (c.setUp) c.setUp(*desktop);
    MessageSender sender({.desktop = desktop, .log = nullptr});
    Outcome outcome;
    sender.run(c.app, c.to, c.text, c.send, [&](bool ok, std::string note) {
      outcome.ok = ok;
      outcome.note = std::move(note);
      ++outcome.calls;
    });
    loop.advanceBy(10);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.note, c.note);
    EXPECT_EQ(desktop->posted, c.keys);
    EXPECT_EQ(desktop->committed, c.committed);
    EXPECT_EQ(desktop->copied.size(), c.app == "Telegram" ? 1u : 0u);
  }
}

TEST(MessageSender, KeepsToTheStepsDelays) {
  platform::ManualRunLoop loop;
  loop.installAsMainQueue();
  auto desktop = std::make_shared<FakeDesktop>();
  MessageSender sender({.desktop = desktop, .log = nullptr});
  int calls = 0;
  sender.run("wechat", "小林", "hi", true, [&](bool, std::string) { ++calls; });
  const struct {
    double after;
    size_t keys;
  } marks[] = {{0.85, 0}, {0.1, 1}, {0.4, 2}, {1.3, 3}, {1.0, 3}, {0.35, 4}};
  for (const auto& mark : marks) {
    loop.advanceBy(mark.after);
    EXPECT_EQ(desktop->posted.size(), mark.keys);
  }
  EXPECT_EQ(calls, 1);
}

TEST(MessageSender, TitleMatchingIgnoresSpaceAndCase) {
  EXPECT_TRUE(MessageSender::titleMatches("Li Lei", "群聊 · LiLei"));
  EXPECT_TRUE(MessageSender::titleMatches("小 林", "小林\n"));
  EXPECT_FALSE(MessageSender::titleMatches("Li Lei", "Li"));
  EXPECT_FALSE(MessageSender::titleMatches("  ", "anything"));
  EXPECT_EQ(MessageSender::oneLine("a\r\nb\nc\rd"), "a b c\rd");
}

}  // namespace
}  // namespace torvik
