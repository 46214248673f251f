#include "MacIME/ReplyBubble/ReplyBubble.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Foundation/ManualRunLoop.h"
#include "MacIME/InTextTranslation/ChatApps.h"

namespace torvik {
namespace {

using platform::Rect;

// The shared settings suite of the test process lives in a temporary folder.
class ConfigHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/torvik-bubble-XXXXXX";
    if (::mkdtemp(pattern)) {
      folder_ = pattern;
      ::setenv("XDG_CONFIG_HOME", pattern, 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};
::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

class FakeWindow final : public ReplyBubble::Window {
 public:
  bool shown = false;
  std::vector<Rect> placements;
  [[nodiscard]] bool visible() const override { return shown; }
  void show(const Rect& caret) override {
    shown = true;
    placements.push_back(caret);
  }
  void hide() override { shown = false; }
  [[nodiscard]] Rect frame() const override { return {{5, 6}, {100, 30}}; }
};

class FakeField final : public ReplyBubble::Field {
 public:
  std::string program = "wechat";
  bool empty = true;
  bool isSensitive = false;
  std::optional<Rect> caretRect = Rect{{120, 70}, {1, 18}};
  std::string bundle() override { return program; }
  bool sensitive() override { return isSensitive; }
  bool looksEmpty() override { return empty; }
  std::optional<Rect> caret() override { return caretRect; }
};

constexpr int32_t kChatPid = 42;
const Rect kWindow{{0, 0}, {800, 600}};

class ReplyBubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_shared<FakeWindow>();
    field_ = std::make_shared<FakeField>();
    frontPid_ = kChatPid;
    settings_ = {};
    cardUp_ = false;
    focus_ = ChatInputDetection::FocusInfo{"text", "", Rect{{100, 40}, {500, 60}}};
    opened_.clear();
    notes_.clear();
    ChatSharedState::shared() = ChatSharedState{};
    loop_.installAsMainQueue();
    ReplyBubble::Environment environment;
    environment.clock = loop_.clock();
    environment.window = window_;
    environment.activeField = [this]() -> std::shared_ptr<ReplyBubble::Field> {
      return hasField_ ? field_ : nullptr;
    };
    environment.frontmostPid = [this] { return frontPid_; };
    environment.runs = [](int32_t pid, std::string_view program) {
      return pid == kChatPid && program == "wechat";
    };
    environment.settings = [this] { return settings_; };
    environment.replyPanelVisible = [] { return false; };
    environment.translationCardVisible = [this] { return cardUp_; };
    environment.hideTranslationCard = [this] { cardUp_ = false; };
    environment.openReply = [this](const Rect& anchor, bool screen) {
      opened_.push_back({anchor, screen});
    };
    environment.probe = [this](int32_t pid) {
      ++probes_;
      return ChatInputDetection::AXProbe{pid, 0, {kWindow}, focus_};
    };
    environment.probeQueue = probeQueue_.get();
    environment.watchTick = [this] { ++watchTicks_; };
    environment.shown = [this] { ++shownCount_; };
    environment.log = [this](std::string_view note) { notes_.emplace_back(note); };
    bubble_ = std::make_unique<ReplyBubble>(std::move(environment));
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& note : notes_) std::cerr << "note: " << note << "\n";
    }
    bubble_.reset();
    ChatSharedState::shared() = ChatSharedState{};
  }

  // Activation starts the tick; the first probe finds nothing yet, the next round (0.5 s later)
  // uses its answer.
  void activate() {
    bubble_->startClipboardWatch();
    bubble_->restartBubbleWait();
    loop_.advanceBy(1.0);
  }
  void key(uint16_t code, std::string chars) {
    imk::KeyEvent event;
    event.keyCode = code;
    event.characters = std::move(chars);
    bubble_->noteKeyDown(event, field_->program);
  }

  platform::ManualRunLoop loop_;
  std::unique_ptr<platform::DispatchQueue> probeQueue_ = loop_.makeQueue("torvik.ax.probe");
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeField> field_ = std::make_shared<FakeField>();
  bool hasField_ = true;
  std::optional<int32_t> frontPid_ = kChatPid;
  ReplyBubble::Settings settings_;
  bool cardUp_ = false;
  std::optional<ChatInputDetection::FocusInfo> focus_ =
      ChatInputDetection::FocusInfo{"text", "", Rect{{100, 40}, {500, 60}}};
  std::vector<std::pair<Rect, bool>> opened_;
  std::vector<std::string> notes_;
  int probes_ = 0;
  int watchTicks_ = 0;
  int shownCount_ = 0;
  std::unique_ptr<ReplyBubble> bubble_;
};

TEST_F(ReplyBubbleTest, ShowsOverTheEmptyChatInputAndATapOpensTheReplyForTheLatestMessage) {
  activate();
  ASSERT_TRUE(window_->shown);
  EXPECT_EQ(window_->placements.back(), *field_->caretRect);
  EXPECT_EQ(bubble_->trigger(), ReplyBubble::Trigger::chatInput);
  EXPECT_TRUE(bubble_->bubbleShownForChatBox());
  EXPECT_EQ(shownCount_, 1);
  EXPECT_EQ(bubble_->lastNote(), "浮出（回复最新消息）text 位置 120,70");
  EXPECT_GT(watchTicks_, 0) << "the clipboard watch runs in the same tick";

  bubble_->tap();
  EXPECT_FALSE(window_->shown);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].first, (Rect{{5, 6}, {100, 30}}));
  EXPECT_TRUE(opened_[0].second) << "the chat input's bubble answers the screen";
}

TEST_F(ReplyBubbleTest, KeysHideOrSuppressTheBubbleAsTheStateTableSays) {
  struct Step {
    const char* what;
    uint16_t code;
    const char* chars;
    bool boxEmpty;
    bool shownAfter;  // right after the key
    bool shownLater;  // after a second of ticks
    bool suppressedAfter;
  } steps[] = {
      {"Backspace types nothing: stays", imk::KeyCode::deleteKey, "\x7f", true, true, true, false},
      {"a letter hides it; the box now holds text", imk::KeyCode::a, "a", false, false, false,
       false},
      {"the box empty again: it comes back", imk::KeyCode::deleteKey, "\x7f", true, false, true,
       false},
      {"Escape hides and suppresses", imk::KeyCode::escape, "\x1b", true, false, false, true},
      {"Escape again keeps it away", imk::KeyCode::escape, "\x1b", true, false, false, true},
      {"an arrow key lifts it", 123, "", true, false, true, false},
  };
  activate();
  ASSERT_TRUE(window_->shown);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    key(step.code, step.chars);
    field_->empty = step.boxEmpty;
    EXPECT_EQ(window_->shown, step.shownAfter);
    EXPECT_EQ(bubble_->suppressed(), step.suppressedAfter);
    loop_.advanceBy(1.2);
    EXPECT_EQ(window_->shown, step.shownLater);
  }
}

TEST_F(ReplyBubbleTest, ACopyCountsForNinetySecondsInItsOwnApplication) {
  settings_.replyBubbleInChat = false;
  activate();
  EXPECT_FALSE(window_->shown);
  EXPECT_EQ(bubble_->lastNote(), "不出：设置里关了");

  ChatSharedState::shared().copyPending =
      ChatSharedState::Copy{loop_.clock()->monotonic(), "wechat"};
  loop_.advanceBy(0.9);
  ASSERT_TRUE(window_->shown);
  EXPECT_EQ(bubble_->trigger(), ReplyBubble::Trigger::copied);
  EXPECT_FALSE(bubble_->bubbleShownForChatBox());

  loop_.advanceBy(91);
  EXPECT_FALSE(window_->shown);
  EXPECT_EQ(bubble_->lastNote(), "不出：设置里关了");
  EXPECT_FALSE(ChatSharedState::shared().copyPending);

  // A copy made in another chat application does not count here.
  ChatSharedState::shared().copyPending = ChatSharedState::Copy{loop_.clock()->monotonic(), "qq"};
  loop_.advanceBy(0.6);
  EXPECT_FALSE(window_->shown);
}

TEST_F(ReplyBubbleTest, LeavesForEachReasonTheDecisionNames) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* note;
  } cases[] = {
      {"no chat field", [this] { field_->program = "gedit"; },
       "不出：输入法没挂在聊天软件的输入框上"},
      {"the chat behind another window", [this] { frontPid_ = 9; }, "不出：聊天软件不在最前面"},
      {"a sensitive field", [this] { field_->isSensitive = true; }, "不出：敏感输入框"},
      {"the context mode off", [this] { settings_.contextModeOff = true; }, "不出：设置里关了"},
      {"text in the box", [this] { field_->empty = false; }, "不出：输入框里有字了"},
      {"focus on a password field",
       [this] {
         focus_ = ChatInputDetection::FocusInfo{"secureText", "", {}};
       },
       "不出：焦点在密码框"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    activate();
    ASSERT_TRUE(window_->shown);
    c.change();
    loop_.advanceBy(0.7);
    EXPECT_FALSE(window_->shown);
    EXPECT_EQ(bubble_->lastNote(), c.note);
    // A note repeated tick after tick is logged once.
    loop_.advanceBy(3);
    EXPECT_EQ(std::count(notes_.begin(), notes_.end(), std::string(c.note)), 1);
  }
}

TEST_F(ReplyBubbleTest, WaitsThreeSecondsForTheTranslationCardThenHidesIt) {
  cardUp_ = true;
  activate();
  EXPECT_FALSE(window_->shown);
  EXPECT_EQ(bubble_->lastNote(), "翻译小条开着，3 秒后再浮出并收起翻译");
  loop_.advanceBy(2.0);
  EXPECT_FALSE(window_->shown);
  loop_.advanceBy(1.5);
  EXPECT_TRUE(window_->shown);
  EXPECT_FALSE(cardUp_);
}

TEST_F(ReplyBubbleTest, FollowsTheCaretAndToleratesTwoTicksWithoutIt) {
  activate();
  ASSERT_TRUE(window_->shown);
  field_->caretRect = Rect{{122, 70}, {1, 18}};
  loop_.advanceBy(0.3);
  EXPECT_EQ(window_->placements.size(), 1u) << "2 points: stays";
  field_->caretRect = Rect{{123, 70}, {1, 18}};
  loop_.advanceBy(0.3);
  EXPECT_EQ(window_->placements.size(), 2u) << "3 points: placed again";

  // The caret goes, and with the next probe the focus information too: the box's mark serves
  // one tick, then two ticks without a spot are borne and the third hides the bubble.
  focus_ = std::nullopt;
  field_->caretRect = std::nullopt;
  loop_.advanceBy(0.3);
  EXPECT_EQ(window_->placements.back(), (Rect{{108, 78}, {1, 18}}));
  loop_.advanceBy(0.6);
  EXPECT_TRUE(window_->shown);
  loop_.advanceBy(0.3);
  EXPECT_FALSE(window_->shown);
  EXPECT_EQ(bubble_->lastNote(), "不出：读不到光标位置（无辅助功能信息）");
}

TEST_F(ReplyBubbleTest, AClickLooksAgainWithinItsOwnTickWhileAProbeWouldWaitASecond) {
  activate();
  ASSERT_TRUE(window_->shown);
  key(imk::KeyCode::x, "x");
  field_->empty = false;
  loop_.advanceBy(0.3);  // a tick finds text: the next probe only a second later
  ASSERT_FALSE(window_->shown);
  field_->empty = true;
  loop_.advanceBy(0.6);
  EXPECT_FALSE(window_->shown) << "no probe before its time";
  bubble_->noteMouseDown();
  loop_.advanceBy(0.16);
  EXPECT_TRUE(window_->shown) << "the click's own tick 0.15 s later";
}

TEST_F(ReplyBubbleTest, StartsItsTickOnceAndProbesAtMostEveryQuarterSecond) {
  activate();
  bubble_->startClipboardWatch();
  const int ticks = watchTicks_;
  loop_.advanceBy(3.0);
  EXPECT_NEAR(watchTicks_ - ticks, 10, 1) << "one tick every 0.3 s";
  EXPECT_LE(probes_, 12) << "a shown bubble probes once a tick at most";
}

}  // namespace
}  // namespace torvik
