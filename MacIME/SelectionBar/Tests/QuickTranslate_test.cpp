#include "MacIME/SelectionBar/QuickTranslate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"

namespace torvik::test {
namespace {

using platform::DesktopEvent;
using platform::FocusedSelection;
using platform::FocusInspector;
using platform::Point;
using platform::Rect;

class FakeBar final : public SelectionBarWindow {
 public:
  void show(const Rect& anchor, double gap, bool preferAbove) override {
    shown = true;
    this->anchor = anchor;
    this->gap = gap;
    this->preferAbove = preferAbove;
    ++shows;
  }
  void orderOut() override { shown = false; }
  [[nodiscard]] bool visible() const override { return shown; }
  [[nodiscard]] Rect frame() const override {
    return {{anchor.minX(), anchor.minY() - 30}, {300, 26}};
  }

  bool shown = false;
  Rect anchor;
  double gap = 0;
  bool preferAbove = false;
  int shows = 0;
};

class FakeCard final : public TranslateCardFlows {
 public:
  void showCard(TranslateCardRequest request) override {
    opened.push_back(std::move(request));
    shown = true;
  }
  void closeCard() override { shown = false; }
  [[nodiscard]] bool cardVisible() const override { return shown; }
  [[nodiscard]] std::optional<Rect> cardFrame() const override {
    if (!shown) return std::nullopt;
    return Rect{{100, 100}, {300, 200}};
  }

  std::vector<TranslateCardRequest> opened;
  bool shown = false;
};

// The application in front and the clipboard it copies to: a copy key makes it write
// `copyWrites` times, its selection last.
class FakeDesktop final : public ClientKeys {
 public:
  [[nodiscard]] bool canPostKeys() const override { return true; }
  [[nodiscard]] std::optional<Frontmost> frontmost() override { return front; }
  bool postKey(Key key, int32_t pid) override {
    posted.push_back({key, pid});
    if (onKey) onKey(key);
    if (terminal) return false;
    if (key != Key::copy) return true;
    for (int i = 0; i < copyWrites; ++i) {
      ++count;
      clipboard = {{{"text/plain;charset=utf-8", appSelection}}};
    }
    if (copyTypes) clipboard.targets = *copyTypes;
    return true;
  }
  [[nodiscard]] int64_t changeCount() override { return count; }
  [[nodiscard]] std::optional<SavedClipboard> savePasteboard() override {
    if (ownerSilent) return std::nullopt;
    return clipboard;
  }
  [[nodiscard]] std::optional<ClipboardText> peekPasteboard() override {
    ClipboardText peek;
    for (const auto& target : clipboard.targets) {
      peek.types.push_back(target.type);
      if (target.type.starts_with("text/plain") && !peek.text) peek.text = target.data;
    }
    return peek;
  }
  bool writeText(std::string_view text) override {
    ++count;
    clipboard = {{{"text/plain;charset=utf-8", std::string(text)}}};
    return true;
  }
  void restorePasteboard(const SavedClipboard& saved, std::optional<int64_t> ifStill) override {
    if (ifStill && *ifStill != count) return;
    ++count;
    clipboard = saved;
    ++restores;
  }
  void markOwnChange() override { ++marks; }

  std::optional<Frontmost> front =
      Frontmost{.pid = 4242, .program = "gedit", .windowClass = "Gedit"};
  bool terminal = false;
  // The clipboard's owner does not answer: it cannot be saved.
  bool ownerSilent = false;
  std::string appSelection = "copied words";
  int copyWrites = 1;
  std::optional<std::vector<SavedClipboard::Target>> copyTypes;
  SavedClipboard clipboard{{{"text/plain;charset=utf-8", "the user's own"}}};
  int64_t count = 10;
  int restores = 0;
  int marks = 0;
  std::vector<std::pair<Key, int32_t>> posted;
  // The key as the desktop's raw events report it to the watcher.
  std::function<void(Key)> onKey;
};

class QuickTranslateTest : public ControllerTest {
 protected:
  static constexpr uint64_t kOwnWindow = 77;

  QuickTranslateTest() {
    L10n::setLanguage("zh-Hans");
    setSetting("selectionTranslate", true);
    setSetting("nativeLanguage", std::string("zh"));
    setSetting("learningLanguage", std::string("en"));
    ClientKeys::setShared(desktop_);
    TranslateCardFlows::setShared(card_);
    QuickTranslate::Environment environment;
    environment.bar = bar_;
    environment.focusedSelection =
        [this](int64_t) -> std::expected<FocusedSelection, FocusInspector::Failure> {
      ++reads_;
      if (!focused_) return std::unexpected(FocusInspector::Failure::noFocus);
      return *focused_;
    };
    environment.readPrimary =
        [this](std::function<void(QuickTranslate::Environment::PrimaryText)> done) {
          ++primaryReads_;
          platform::mainQueue().async([this, done] { done({primaryText_, primaryTooLong_}); });
        };
    environment.primaryChangeCount = [this] { return primaryCount_; };
    environment.dragChangeCount = [this] { return dragCount_; };
    // Root pixels on a 1000-point-high screen of scale 1.
    environment.toDesktop = [](const Rect& r) { return platform::flippedVertically(r, 1000); };
    environment.screens = [] {
      return std::vector<platform::ScreenInfo>{{{{0, 0}, {1600, 1000}}, {{0, 0}, {1600, 970}}, 1}};
    };
    environment.sensitiveField = [this] { return sensitive_; };
    environment.isOwnWindow = [](uint64_t window) { return window == kOwnWindow; };
    environment.clock = loop_.clock();
    environment.ownPid = static_cast<int32_t>(::getpid());
    quick_ = std::make_shared<QuickTranslate>(std::move(environment));
    quick_->wireBar();
    desktop_->onKey = [this](ClientKeys::Key) { key(DesktopEvent::keyC, DesktopEvent::control); };
  }
  ~QuickTranslateTest() override {
    ClientKeys::setShared(nullptr);
    TranslateCardFlows::setShared(nullptr);
  }

  // A drag from (x0, y) to (x1, y) in root pixels, then the check's delay.
  void drag(double x0, double x1, double y = 300, int clicks = 1, std::string cursor = "xterm") {
    quick_->handle(
        {.kind = DesktopEvent::Kind::leftMouseDown, .location = {x0, y}, .clickCount = clicks});
    primaryCount_ += selectsPrimary_ ? 1 : 0;
    quick_->handle({.kind = DesktopEvent::Kind::leftMouseUp,
                    .location = {x1, y},
                    .clickCount = clicks,
                    .cursorName = std::move(cursor)});
    loop_.advanceBy(0.3);
  }
  void key(uint32_t keysym, uint32_t modifiers = 0) {
    quick_->handle({.kind = DesktopEvent::Kind::keyDown, .keysym = keysym, .modifiers = modifiers});
  }
  void selectText(std::string text, std::string role = "text", bool editable = true) {
    focused_ = FocusedSelection{.role = std::move(role),
                                .selectedText = std::move(text),
                                .editable = editable,
                                .frame = Rect{{50, 250}, {500, 200}},
                                .selectionBounds = Rect{{60, 290}, {120, 18}},
                                .pid = 4242};
  }

  std::shared_ptr<FakeBar> bar_ = std::make_shared<FakeBar>();
  std::shared_ptr<FakeCard> card_ = std::make_shared<FakeCard>();
  std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
  std::shared_ptr<QuickTranslate> quick_;
  std::optional<FocusedSelection> focused_;
  std::optional<std::string> primaryText_;
  bool primaryTooLong_ = false;
  bool selectsPrimary_ = true;
  int64_t primaryCount_ = 0;
  int64_t dragCount_ = 0;
  bool sensitive_ = false;
  int reads_ = 0;
  int primaryReads_ = 0;
};

TEST_F(QuickTranslateTest, GesturesThatSelectAreCheckedAndOthersAreNot) {
  struct Case {
    const char* name;
    double x0, x1;
    int clicks;
    bool checked;
  };
  const Case cases[] = {
      {"a click without movement", 100, 106, 1, false},
      {"a 7-pixel drag", 100, 107, 1, true},
      {"a double click without movement", 100, 100, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reads_ = 0;
    selectText(std::string("selected words ") + c.name);
    drag(c.x0, c.x1, 300, c.clicks);
    EXPECT_EQ(reads_ > 0, c.checked);
    EXPECT_EQ(bar_->shown, c.checked);
    bar_->orderOut();
  }
}

TEST_F(QuickTranslateTest, DragsOnAnotherScreenshotToolSelectNoText) {
  bool toolActive = true;
  quick_->setScreenshotToolActive([&toolActive] { return toolActive; });
  selectText("selected words under a screenshot tool");
  drag(100, 300);
  EXPECT_EQ(reads_, 0);
  EXPECT_FALSE(bar_->shown);
  toolActive = false;
  drag(100, 300);
  EXPECT_GT(reads_, 0) << "once the tool is gone, drags select again";
}

TEST_F(QuickTranslateTest, TheBarShowsTheAccessibleTextAboveNothingAndBelowThePointer) {
  selectText("  hello world \n");
  drag(100, 200, 300);
  ASSERT_TRUE(bar_->shown);
  EXPECT_EQ(quick_->selection().text, "hello world");
  EXPECT_FALSE(quick_->selection().pending);
  EXPECT_TRUE(quick_->selection().editable);
  EXPECT_EQ(quick_->selection().bundle, "gedit");
  // The pointer at root (200, 300) is desktop (200, 700): the anchor 8 right and 4 below.
  EXPECT_EQ(bar_->anchor, (Rect{{208, 696}, {1, 1}}));
  EXPECT_FALSE(bar_->preferAbove);
  EXPECT_EQ(bar_->gap, 6);
  EXPECT_TRUE(quick_->bar().canSpeak());
  EXPECT_EQ(primaryReads_, 0);
}

TEST_F(QuickTranslateTest, NothingIsReadInPasswordsSensitiveFieldsOrTheProgramsOwnWindows) {
  struct Case {
    const char* name;
    std::string role;
    bool sensitive;
    bool own;
    bool ownFront;
  };
  const Case cases[] = {
      {"password field", "secureText", false, false, false},
      {"sensitive field", "text", true, false, false},
      {"own element", "text", false, true, false},
      {"own window in front", "text", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selectText("secret words", c.role);
    if (c.own) focused_->pid = static_cast<int32_t>(::getpid());
    desktop_->front->pid = c.ownFront ? static_cast<int32_t>(::getpid()) : 4242;
    sensitive_ = c.sensitive;
    primaryText_ = "secret words";
    drag(100, 200);
    EXPECT_FALSE(bar_->shown);
    EXPECT_EQ(primaryReads_, 0);
  }
}

TEST_F(QuickTranslateTest, WithoutAccessibleTextThePrimarySelectionOrAPendingBarFollows) {
  struct Case {
    const char* name;
    bool primaryChanged;
    std::optional<std::string> primary;
    std::string windowClass;
    std::string cursor;
    bool dragged;
    bool shown;
    bool pending;
  };
  const Case cases[] = {
      {"primary text", true, "from primary", "Gedit", "xterm", false, true, false},
      {"primary unchanged", false, "old primary", "Gedit", "xterm", false, true, true},
      {"primary blank", true, "  ", "Gedit", "xterm", false, true, true},
      {"terminal without primary", false, std::nullopt, "XTerm", "xterm", false, false, false},
      {"terminal with primary", true, "ls -la", "XTerm", "xterm", false, true, false},
      {"pointing hand", false, std::nullopt, "Gedit", "hand2", false, false, false},
      {"dragged a file", false, std::nullopt, "Gedit", "left_ptr", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focused_ = FocusedSelection{.role = "text", .editable = true};
    primaryText_ = c.primary;
    selectsPrimary_ = c.primaryChanged;
    desktop_->front->windowClass = c.windowClass;
    if (c.dragged) {
      quick_->handle(
          {.kind = DesktopEvent::Kind::leftMouseDown, .location = {100, 300}, .clickCount = 1});
      ++dragCount_;
      quick_->handle({.kind = DesktopEvent::Kind::leftMouseUp,
                      .location = {300, 300},
                      .clickCount = 1,
                      .cursorName = c.cursor});
      loop_.advanceBy(0.3);
    } else {
      drag(100, 300, 300, 1, c.cursor);
    }
    loop_.runUntilIdle();
    EXPECT_EQ(bar_->shown, c.shown);
    if (c.shown) {
      EXPECT_EQ(quick_->selection().pending, c.pending);
      if (!c.pending) {
        EXPECT_EQ(quick_->selection().text, *c.primary);
      }
    }
    bar_->orderOut();
    loop_.advanceBy(1.1);
  }
}

// A bar whose buttons would each copy the selection and then refuse it helps nobody: a selection
// known to be longer than 6000 characters gets none, however it was made.
TEST_F(QuickTranslateTest, ASelectionKnownToBeTooLongShowsNoBar) {
  struct Case {
    const char* name;
    bool accessibleTooLong;  // the accessibility service says so without the text
    std::optional<std::string> primary;
    bool primaryTooLong;  // PRIMARY's owner holds more bytes than any such selection
    bool shown;
  };
  const Case cases[] = {
      {"accessibility: too long", true, "from primary", false, false},
      {"primary: too long", false, std::nullopt, true, false},
      {"primary: 6000 characters", false, std::string(6000, 'a'), false, true},
      {"primary: 6001 characters", false, std::string(6001, 'a'), false, false},
      {"primary: unreadable", false, std::nullopt, false, true},  // pending
  };
  for (const bool keyboard : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (keyboard ? ", select-all" : ", drag"));
      focused_ = FocusedSelection{.role = "text", .tooLong = c.accessibleTooLong, .editable = true};
      primaryText_ = c.primary;
      primaryTooLong_ = c.primaryTooLong;
      const int primaryReadsBefore = primaryReads_;
      if (keyboard) {
        key(DesktopEvent::keyA, DesktopEvent::control);
        ++primaryCount_;
        loop_.advanceBy(0.4);
      } else {
        drag(100, 300);
      }
      loop_.runUntilIdle();
      EXPECT_EQ(bar_->shown, c.shown);
      if (c.accessibleTooLong) {
        EXPECT_EQ(primaryReads_, primaryReadsBefore);
      }
      bar_->orderOut();
      loop_.advanceBy(1.1);
    }
  }
}

TEST_F(QuickTranslateTest, BarRulesForTheSameTextAndTheSixSecondHiding) {
  selectText("repeat me");
  drag(100, 200);
  ASSERT_EQ(bar_->shows, 2);  // placed, and placed again after the layout
  bar_->orderOut();
  loop_.advanceBy(0.2);
  // The same text again within 1 s: ignored.
  quick_->showBar("repeat me", {10, 10}, false, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(bar_->shown);
  // With the selection's bounds it is never ignored.
  quick_->showBar("repeat me", {10, 10}, false, std::nullopt, std::nullopt, Rect{{5, 5}, {9, 9}});
  EXPECT_TRUE(bar_->shown);
  EXPECT_TRUE(bar_->preferAbove);
  loop_.advanceBy(4);
  quick_->showBar("another text", {10, 10}, false, std::nullopt, std::nullopt, std::nullopt);
  loop_.advanceBy(4);
  EXPECT_TRUE(bar_->shown) << "the newer showing restarts the 6 s";
  loop_.advanceBy(2.1);
  EXPECT_FALSE(bar_->shown);
}

TEST_F(QuickTranslateTest, SelectAllIsCheckedUnlessAnotherKeyFollowsOrTheChordDiffers) {
  struct Case {
    const char* name;
    uint32_t modifiers;
    bool anotherKey;
    bool shown;
  };
  const Case cases[] = {
      {"Control-A", DesktopEvent::control, false, true},
      {"Control-A then a key", DesktopEvent::control, true, false},
      {"Control-Shift-A", DesktopEvent::control | DesktopEvent::shift, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    selectText(std::string("all of it ") + c.name);
    key(DesktopEvent::keyA, c.modifiers);
    if (c.anotherKey) {
      loop_.advanceBy(0.2);
      key(DesktopEvent::keyB);
    }
    loop_.advanceBy(0.4);
    EXPECT_EQ(bar_->shown, c.shown);
    if (c.shown) {
      // Above the selection's bounds: root (60, 290, 120x18) is desktop y 692 to 710.
      EXPECT_TRUE(bar_->preferAbove);
      EXPECT_EQ(bar_->anchor, (Rect{{60, 692}, {1, 18}}));
    }
    bar_->orderOut();
  }
}

TEST_F(QuickTranslateTest, EscapeAnywhereIsHandedToTheWholeImageWindow) {
  struct Features final : ScreenshotFeatures {
    int escapes = 0;
    bool anotherTools = false;
    void desktopEscape() override { ++escapes; }
    bool escapeBelongsToAnotherTool() const override { return anotherTools; }
  };
  auto features = std::make_shared<Features>();
  ScreenshotFeatures::setShared(features);
  key(DesktopEvent::keyEscape);
  key(DesktopEvent::keyA);
  EXPECT_EQ(features->escapes, 1);
  // An Escape that dismisses another program's screenshot overlay leaves the card alone.
  card_->shown = true;
  features->anotherTools = true;
  key(DesktopEvent::keyEscape);
  EXPECT_TRUE(card_->shown);
  features->anotherTools = false;
  key(DesktopEvent::keyEscape);
  EXPECT_FALSE(card_->shown);
  ScreenshotFeatures::setShared(nullptr);
}

TEST_F(QuickTranslateTest, ClicksOnTheProgramsPanelsKeepThemAndOthersCloseThem) {
  selectText("some text");
  drag(100, 200);
  ASSERT_TRUE(bar_->shown);
  // The bar's frame, back in root pixels: a click there is the bar's own.
  const Rect frame = platform::flippedVertically(bar_->frame(), 1000);
  quick_->handle({.kind = DesktopEvent::Kind::leftMouseDown,
                  .location = {frame.midX(), frame.midY()},
                  .clickCount = 1});
  EXPECT_TRUE(bar_->shown);
  card_->shown = true;
  quick_->handle(
      {.kind = DesktopEvent::Kind::leftMouseDown, .location = {900, 50}, .clickCount = 1});
  EXPECT_FALSE(bar_->shown);
  EXPECT_FALSE(card_->shown);
  card_->shown = true;
  key(DesktopEvent::keyEscape);
  EXPECT_FALSE(card_->shown);
  // The press that opened the card from the bar, read after the bar went and the card came: it
  // was on the program's own window, so the card stays and nothing is checked at its release.
  card_->shown = true;
  reads_ = 0;
  quick_->handle({.kind = DesktopEvent::Kind::leftMouseDown,
                  .location = {900, 50},
                  .clickCount = 1,
                  .window = kOwnWindow});
  quick_->handle({.kind = DesktopEvent::Kind::leftMouseUp, .location = {990, 50}, .clickCount = 1});
  loop_.advanceBy(0.3);
  EXPECT_TRUE(card_->shown);
  EXPECT_EQ(reads_, 0);
  // The same, known only from the program's own event loop: a press at the same spot.
  quick_->noteOwnPress(platform::flippedVertically({{600, 400}, {0, 0}}, 1000).origin);
  quick_->handle(
      {.kind = DesktopEvent::Kind::leftMouseDown, .location = {600, 400}, .clickCount = 1});
  EXPECT_TRUE(card_->shown);
  loop_.advanceBy(1.1);
  quick_->handle(
      {.kind = DesktopEvent::Kind::leftMouseDown, .location = {600, 400}, .clickCount = 1});
  EXPECT_FALSE(card_->shown) << "a second later the spot is nobody's";
}

TEST_F(QuickTranslateTest, TranslateOnAKnownSelectionOpensTheCardWithoutAKey) {
  selectText("translate this");
  drag(100, 200);
  quick_->bar().onTranslate();
  ASSERT_EQ(card_->opened.size(), 1u);
  EXPECT_EQ(card_->opened[0].source, "translate this");
  EXPECT_EQ(card_->opened[0].title, "选中翻译");
  EXPECT_EQ(card_->opened[0].mode, TranslateCardMode::translate);
  EXPECT_TRUE(card_->opened[0].replaceable);
  EXPECT_EQ(card_->opened[0].bundle, "gedit");
  EXPECT_EQ(card_->opened[0].pid, 4242);
  EXPECT_FALSE(bar_->shown);
  EXPECT_TRUE(desktop_->posted.empty());
  quick_->bar().onCopy();
  EXPECT_EQ(desktop_->clipboard.targets.at(0).data, "translate this");
  EXPECT_TRUE(desktop_->posted.empty());
}

TEST_F(QuickTranslateTest, APendingSelectionIsCopiedOutAndTheClipboardPutBack) {
  struct Case {
    const char* name;
    int writes;
    std::optional<std::vector<SavedClipboard::Target>> types;
    bool terminal;
    bool opened;
    bool restored;
    size_t keys;
  };
  const Case cases[] = {
      {"one write", 1, std::nullopt, false, true, true, 1},
      {"three writes", 3, std::nullopt, false, true, true, 1},
      {"four writes", 4, std::nullopt, false, false, false, 2},
      {"files", 1,
       std::vector<SavedClipboard::Target>{{"text/uri-list", "file:///x"}, {"text/plain", "/x"}},
       false, false, false, 2},
      {"no write", 0, std::nullopt, false, false, false, 2},
      {"a terminal refuses the key", 1, std::nullopt, true, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    card_->opened.clear();
    desktop_->posted.clear();
    desktop_->restores = 0;
    desktop_->copyWrites = c.writes;
    desktop_->copyTypes = c.types;
    desktop_->terminal = c.terminal;
    desktop_->clipboard = {{{"image/png", "\x89PNG"}, {"text/plain", "the user's own"}}};
    quick_->showBar(std::nullopt, {10, 10}, false, "gedit", 4242, Rect{{1, 1}, {1, 1}});
    quick_->bar().onReply();
    loop_.advanceBy(1.0);
    EXPECT_EQ(card_->opened.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(card_->opened[0].source, "copied words");
      EXPECT_EQ(card_->opened[0].mode, TranslateCardMode::reply);
      EXPECT_FALSE(quick_->selection().pending);
      EXPECT_EQ(desktop_->clipboard.targets.at(0).type, "image/png");
    }
    EXPECT_EQ(desktop_->restores, c.restored ? 1 : 0);
    EXPECT_EQ(desktop_->posted.size(), c.keys);
    // The bar stays when nothing usable was copied, though the copy's own key went by.
    EXPECT_EQ(bar_->shown, !c.opened);
  }
}

// The two clicks of a double click on a pending bar, or two quick presses: one copy serves both,
// and the user's clipboard comes back.
TEST_F(QuickTranslateTest, ASecondPressWhileThePendingSelectionIsCopiedOutWaitsForThatCopy) {
  struct Case {
    const char* name;
    int writes;  // how many times the application writes its selection
    size_t cards;
  };
  for (const Case& c : {Case{"copied", 1, 2}, Case{"nothing copied", 0, 0}}) {
    SCOPED_TRACE(c.name);
    card_->opened.clear();
    desktop_->posted.clear();
    desktop_->copyWrites = c.writes;
    desktop_->clipboard = {{{"text/plain", "the user's own"}}};
    quick_->showBar(std::nullopt, {10, 10}, false, "gedit", 4242, Rect{{1, 1}, {1, 1}});
    quick_->bar().onTranslate();
    loop_.advanceBy(0.05);
    quick_->bar().onTranslate();
    loop_.advanceBy(2.0);
    ASSERT_EQ(card_->opened.size(), c.cards);
    for (const auto& opened : card_->opened) EXPECT_EQ(opened.source, "copied words");
    // One copy key, and the one retry aimed at the process when it brought nothing.
    EXPECT_EQ(desktop_->posted.size(), c.writes ? 1u : 2u);
    EXPECT_EQ(desktop_->clipboard.targets.at(0).data, "the user's own");
    // A later press copies afresh.
    if (!c.writes) {
      desktop_->copyWrites = 1;
      quick_->bar().onTranslate();
      loop_.advanceBy(1.0);
      ASSERT_EQ(card_->opened.size(), 1u);
      EXPECT_EQ(card_->opened[0].source, "copied words");
      EXPECT_EQ(desktop_->clipboard.targets.at(0).data, "the user's own");
    }
  }
}

// Control-C into another program's screenshot tool would copy its shot and close it.
TEST_F(QuickTranslateTest, NothingIsCopiedOutWhileAnotherScreenshotToolIsAtWork) {
  bool toolActive = true;
  quick_->setScreenshotToolActive([&toolActive] { return toolActive; });
  quick_->showBar(std::nullopt, {10, 10}, false, "gedit", 4242, Rect{{1, 1}, {1, 1}});
  quick_->bar().onTranslate();
  loop_.advanceBy(1.0);
  EXPECT_TRUE(desktop_->posted.empty());
  EXPECT_TRUE(card_->opened.empty());
  EXPECT_TRUE(bar_->shown);
  toolActive = false;
  quick_->bar().onTranslate();
  loop_.advanceBy(1.0);
  EXPECT_EQ(card_->opened.size(), 1u);
}

// The translator of the in-place paste: answers on the main queue with `answer`.
class FakeTranslator final : public QuickTranslator {
 public:
  void translate(std::string_view text,
                 std::function<void(std::optional<std::string>)> completion) override {
    asked.emplace_back(text);
    platform::mainQueue().async([completion, answer = answer] { completion(answer); });
  }
  std::optional<std::string> answer = "你好世界";
  std::vector<std::string> asked;
};

class InPlaceTest : public QuickTranslateTest {
 protected:
  InPlaceTest() { QuickTranslator::setShared(translator_); }
  ~InPlaceTest() override { QuickTranslator::setShared(nullptr); }

  void record(const std::string& text) {
    selectText(text);
    drag(100, 200, 300);
    ASSERT_EQ(quick_->selection().text, text);
  }
  [[nodiscard]] int posted(ClientKeys::Key key) const {
    int n = 0;
    for (const auto& [k, pid] : desktop_->posted) n += (k == key && pid == 4242) ? 1 : 0;
    return n;
  }

  std::shared_ptr<FakeTranslator> translator_ = std::make_shared<FakeTranslator>();
};

TEST_F(InPlaceTest, ALoneCommandTapPastesTheTranslationOverTheRecordedSelection) {
  record("hello world");
  EXPECT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  EXPECT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));  // busy: taken, nothing more
  EXPECT_FALSE(bar_->shown);
  loop_.runUntilIdle();
  EXPECT_EQ(translator_->asked, std::vector<std::string>{"hello world"});
  EXPECT_EQ(posted(ClientKeys::Key::paste), 1);
  EXPECT_EQ(desktop_->clipboard.targets[0].data, "你好世界");
  loop_.advanceBy(0.4);
  EXPECT_EQ(desktop_->clipboard.targets[0].data, "the user's own");
  ASSERT_TRUE(quick_->pastedSwap());
  EXPECT_EQ(quick_->pastedSwap()->shown, "你好世界");
  EXPECT_EQ(quick_->pastedSwap()->other, "hello world");
  EXPECT_FALSE(quick_->inPlaceBusy());
  // The selection is used up: a further tap can only swap.
  EXPECT_FALSE(quick_->translateRecordedSelectionInPlace("gedit"));
}

TEST_F(InPlaceTest, TheTapIsLeftAloneWhenTheSelectionDoesNotQualify) {
  struct Case {
    const char* name;
    std::string text;
    std::string bundle;
    double age;
    bool taken;
  };
  const Case cases[] = {
      {"3000 characters", std::string(3000, 'a'), "gedit", 0, true},
      {"3001 characters", std::string(3001, 'a'), "gedit", 0, false},
      {"119 s old", "hello there", "gedit", 119, true},
      {"120 s old", "hello there", "gedit", 120, false},
      {"another program", "hello there", "firefox", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record(c.text);
    loop_.advanceBy(c.age);
    EXPECT_EQ(quick_->translateRecordedSelectionInPlace(c.bundle), c.taken);
    loop_.runUntilIdle();
    loop_.advanceBy(2);
    EXPECT_FALSE(quick_->inPlaceBusy());
    bar_->orderOut();
  }
  EXPECT_FALSE(quick_->translateRecordedSelectionInPlace(std::nullopt));
}

// A file manager's selection is its files, even where a rename field gives their names as text.
TEST_F(InPlaceTest, ATapInAFileManagerIsLeftAlone) {
  desktop_->front = ClientKeys::Frontmost{.pid = 4242, .program = "nautilus"};
  record("report.txt");
  EXPECT_FALSE(quick_->translateRecordedSelectionInPlace("nautilus"));
}

TEST_F(InPlaceTest, NothingIsPastedWhenTheSelectionOrTheApplicationChangedMeanwhile) {
  struct Case {
    const char* name;
    bool changeSelection;
    bool switchApplication;
  };
  for (const Case c :
       {Case{"selection changed", true, false}, Case{"switched away", false, true}}) {
    SCOPED_TRACE(c.name);
    desktop_->front = ClientKeys::Frontmost{.pid = 4242, .program = "gedit"};
    record("good morning");
    desktop_->posted.clear();
    ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
    if (c.changeSelection) selectText("something else");
    if (c.switchApplication) desktop_->front = ClientKeys::Frontmost{.pid = 7, .program = "xterm"};
    loop_.runUntilIdle();
    EXPECT_EQ(posted(ClientKeys::Key::paste), 0);
    EXPECT_FALSE(quick_->inPlaceBusy());
    EXPECT_FALSE(quick_->pastedSwap());
  }
}

// The field may hand the selection back with its own spacing, line breaks and quotes.
TEST_F(InPlaceTest, TheSelectionReadBackNeedOnlyMatchUpToSpacingAndQuotes) {
  record("it’s a\n fine  day");
  desktop_->posted.clear();
  ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  selectText("it's a fine day");
  loop_.runUntilIdle();
  EXPECT_EQ(posted(ClientKeys::Key::paste), 1);
}

TEST_F(InPlaceTest, TapsSwapThePastedTextBackAndForthUntilAClick) {
  record("hello world");
  ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  loop_.runUntilIdle();
  loop_.advanceBy(0.5);
  struct Step {
    std::string shown;  // what the re-selection finds before the caret
    std::string pasted;
  };
  for (const Step& step : {Step{"你好世界", "hello world"}, Step{"hello world", "你好世界"}}) {
    SCOPED_TRACE(step.shown);
    desktop_->posted.clear();
    selectText(step.shown);
    ASSERT_TRUE(quick_->togglePastedSwap("gedit"));
    EXPECT_EQ(posted(ClientKeys::Key::shiftLeft),
              static_cast<int>(text::characterCount(step.shown)));
    loop_.advanceBy(0.2 + 0.012 * static_cast<double>(text::characterCount(step.shown)));
    EXPECT_EQ(posted(ClientKeys::Key::paste), 1);
    EXPECT_EQ(desktop_->clipboard.targets[0].data, step.pasted);
    loop_.advanceBy(0.5);
    ASSERT_TRUE(quick_->pastedSwap());
    EXPECT_EQ(quick_->pastedSwap()->shown, step.pasted);
  }
  drag(100, 100);  // a click
  EXPECT_FALSE(quick_->togglePastedSwap("gedit"));
}

TEST_F(InPlaceTest, ASwapThatFindsOtherTextDropsItsSelectionAndIsForgotten) {
  record("hello world");
  ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  loop_.runUntilIdle();
  loop_.advanceBy(0.5);
  selectText("你好");  // the user edited the text
  desktop_->posted.clear();
  ASSERT_TRUE(quick_->togglePastedSwap("gedit"));
  loop_.advanceBy(0.3);
  // Not given up at the first look: the presses may still be on their way.
  EXPECT_EQ(posted(ClientKeys::Key::right), 0);
  loop_.advanceBy(3);
  EXPECT_EQ(posted(ClientKeys::Key::paste), 0);
  EXPECT_EQ(posted(ClientKeys::Key::right), 1);
  EXPECT_FALSE(quick_->pastedSwap());
  EXPECT_FALSE(quick_->togglePastedSwap("gedit"));
}

// A clipboard that cannot be saved is not pasted over: then nothing was replaced, and neither the
// tap nor the swap may count as done.
TEST_F(InPlaceTest, APasteThatCouldNotBeMadeLeavesTheSelectionAndTheSwapAsTheyWere) {
  record("hello world");
  desktop_->ownerSilent = true;
  desktop_->posted.clear();
  ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  loop_.runUntilIdle();
  loop_.advanceBy(0.5);
  EXPECT_EQ(posted(ClientKeys::Key::paste), 0);
  EXPECT_FALSE(quick_->pastedSwap());
  EXPECT_FALSE(quick_->inPlaceBusy());
  EXPECT_EQ(quick_->selection().text, "hello world");
  // So the next tap neither re-selects nor collapses anything: it translates again.
  EXPECT_FALSE(quick_->togglePastedSwap("gedit"));
  desktop_->ownerSilent = false;
  ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
  loop_.runUntilIdle();
  loop_.advanceBy(0.5);
  EXPECT_EQ(posted(ClientKeys::Key::shiftLeft), 0);
  EXPECT_EQ(posted(ClientKeys::Key::paste), 1);
  ASSERT_TRUE(quick_->pastedSwap());
  const auto pasted = *quick_->pastedSwap();
  EXPECT_EQ(pasted.shown, "你好世界");

  // A swap whose paste cannot be made: the re-selection is dropped and the swap stays.
  desktop_->ownerSilent = true;
  desktop_->posted.clear();
  selectText("你好世界");
  ASSERT_TRUE(quick_->togglePastedSwap("gedit"));
  loop_.advanceBy(1.0);
  EXPECT_EQ(posted(ClientKeys::Key::paste), 0);
  EXPECT_EQ(posted(ClientKeys::Key::right), 1);
  EXPECT_EQ(quick_->pastedSwap(), pasted);
  EXPECT_FALSE(quick_->inPlaceBusy());
  desktop_->ownerSilent = false;
  ASSERT_TRUE(quick_->togglePastedSwap("gedit"));
  loop_.advanceBy(1.0);
  EXPECT_EQ(posted(ClientKeys::Key::paste), 1);
  ASSERT_TRUE(quick_->pastedSwap());
  EXPECT_EQ(quick_->pastedSwap()->shown, "hello world");
}

TEST_F(InPlaceTest, OnlyPastesOfUpTo800CharactersCanBeSwapped) {
  for (const size_t n : {size_t{800}, size_t{801}}) {
    SCOPED_TRACE(n);
    translator_->answer = std::string(n, 'x');
    record("hello world " + std::to_string(n));
    ASSERT_TRUE(quick_->translateRecordedSelectionInPlace("gedit"));
    loop_.runUntilIdle();
    loop_.advanceBy(0.5);
    selectText(std::string(n, 'x'));
    EXPECT_EQ(quick_->togglePastedSwap("gedit"), n <= 800);
    loop_.advanceBy(5);
    drag(100, 100);
  }
}

}  // namespace
}  // namespace torvik::test
