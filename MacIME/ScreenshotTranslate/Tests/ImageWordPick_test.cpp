#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "AppKit/Screens.h"
#include "Foundation/Clock.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"
#include "MacIME/ScreenshotTranslate/Tests/TwoBlocks.h"

namespace torvik::shottest {
namespace {

using PickWord = ImageTranslateModel::PickWord;

TEST(ImageTranslateModel, PicksTheWordClickedOrTheDraggedWordsOfOneBlock) {
  const ImageTranslateModel model = twoBlocks();
  struct Case {
    std::string name;
    QPointF from, to;
    std::vector<std::string> picked;
  };
  const std::vector<Case> cases = {
      {"a click on a word", {20, 15}, {20, 15}, {"Account"}},
      {"a click 2 points beside a word", {8, 12}, {8, 12}, {"Account"}},
      {"a click 5 points from every word", {5, 12}, {5, 12}, {}},
      // 3 points of travel toward the next word is still a click where it began.
      {"under 4 points is a click at the start", {69, 15}, {72, 15}, {"Account"}},
      {"a drag from empty space over a block",
       {0, 35},
       {200, 75},
       {"Your", "password", "must", "contain", "eight"}},
      {"a drag into the block above stops at its reading place",
       {50, 45},
       {100, 15},
       {"Your", "password"}},
      {"a drag into the block below keeps to the first block",
       {20, 15},
       {20, 60},
       {"Account", "settings"}},
      {"a drag from a word to empty space", {50, 45}, {150, 50}, {"password", "must"}},
      {"a drag over no word", {150, 80}, {200, 100}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> picked;
    for (const PickWord& w : model.select(c.from, c.to)) picked.push_back(w.text);
    EXPECT_EQ(picked, c.picked);
  }
}

struct Window {
  Fixture& f;
  ImageTranslateView* view() const { return f.shots->view(); }
  void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons) const {
    QMouseEvent event(type, local, view()->mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view(), &event);
  }
  // A click on the picture at `p` (image-area points).
  void click(QPointF p) const {
    const QPointF local = p + QPointF(0, kImageBarHeight);
    mouse(QEvent::MouseButtonPress, local, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, local, Qt::NoButton);
  }
  void key(int key) const {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view(), &event);
  }
};

TEST(ImageWordPick, AClickOnTheOriginalShowsTheWordBelowItUntilTheViewChanges) {
  Fixture f;
  f.shots->openImage(settingsPage(), QRect(10, 100, 640, 300));
  ASSERT_TRUE(pumpUntil([&] { return f.model.calls == 1; }));
  const auto& words = f.shots->model().words;
  const auto account = std::ranges::find(words, std::string("Account"), &PickWord::text);
  ASSERT_NE(account, words.end());
  const PickWord word = *account;
  EXPECT_EQ(f.shots->model().sentences.at(word.block), "Account settings");
  const Window w{f};

  // While recognition's words are on the original: the word is looked up in its block's text,
  // highlighted, and the popup placed below it on the screen.
  w.click(word.rect.center());
  ASSERT_EQ(f.lookups.size(), 1u);
  EXPECT_EQ(f.lookups[0], (std::pair<std::string, std::string>{"Account", "Account settings"}));
  EXPECT_EQ(f.counted, std::vector<std::string>{"shot.image_word"});
  EXPECT_EQ(f.shots->model().highlight, std::vector<QRectF>{word.rect});
  const QPointF area = QPointF(w.view()->geometry().topLeft()) + QPointF(0, kImageBarHeight);
  ASSERT_FALSE(f.popupShows.empty());
  EXPECT_EQ(f.popupShows.back(), platform::fromQt(word.rect.translated(area)));

  // A drag of the bar moves the window and hides the popup.
  const int64_t request = f.shots->imageWord().request();
  w.mouse(QEvent::MouseButtonPress, {150, 10}, Qt::LeftButton);
  w.mouse(QEvent::MouseMove, {170, 20}, Qt::LeftButton);
  w.mouse(QEvent::MouseButtonRelease, {170, 20}, Qt::NoButton);
  EXPECT_GT(f.shots->imageWord().request(), request);
  EXPECT_FALSE(f.shots->imageWord().window()->visible());
  EXPECT_TRUE(f.shots->model().highlight.empty());

  // Over the translation a click picks nothing; Space back to the original clears what was
  // picked, and there a click picks again.
  f.model.completion(std::string("[1] 账户设置\n[2] 密码至少八个字符和一个数字。\n[3] 保存更改"));
  ASSERT_TRUE(
      pumpUntil([&] { return f.shots->model().status == L("空格切换原图，看原图时点英文查词"); }));
  w.click(word.rect.center());
  EXPECT_EQ(f.lookups.size(), 1u);
  EXPECT_TRUE(f.shots->model().highlight.empty());
  w.key(Qt::Key_Space);
  EXPECT_TRUE(f.shots->model().pinnedOriginal);
  w.click(word.rect.center());
  EXPECT_EQ(f.lookups.size(), 2u);
  EXPECT_TRUE(f.shots->imageWord().window()->visible());
  w.key(Qt::Key_Space);
  EXPECT_TRUE(f.shots->model().highlight.empty());
  EXPECT_FALSE(f.shots->imageWord().window()->visible());

  // Esc: swallowed while it belongs to another screenshot tool, closing that tool's overlay
  // while one is up, and else closing the window with its popup.
  const double now = testClock()->now();  // the fixture's clock
  struct Case {
    std::string name;
    double swallowUntil;
    bool overlay;
    bool windowStays;
    std::vector<bool> dismissed;
  };
  const std::vector<Case> cases = {
      {"within the swallow period", now + 60, true, true, {}},
      {"another tool's overlay up", now - 1, true, true, {false}},
      {"nothing in front", now - 1, false, false, {false}},
  };
  w.key(Qt::Key_Space);
  w.click(word.rect.center());
  ASSERT_TRUE(f.shots->imageWord().window()->visible());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.swallowEscUntil = c.swallowUntil;
    f.overlayShown = c.overlay;
    w.key(Qt::Key_Escape);
    EXPECT_EQ(w.view()->isVisible(), c.windowStays);
    EXPECT_EQ(f.shots->imageWord().window()->visible(), c.windowStays);
    EXPECT_EQ(f.dismissed, c.dismissed);
  }
}

TEST(ImageWordPick, EscapeElsewhereOnTheDesktopClosesTheWindowUnlessAToolHoldsIt) {
  const double now = testClock()->now();  // the fixture's clock
  struct Case {
    std::string name;
    double swallowUntil;
    bool overlay;
    bool windowStays;
  };
  const std::vector<Case> cases = {
      {"within the swallow period", now + 60, false, true},
      // The overlay is the window's own Esc's to close; a key elsewhere leaves both.
      {"another tool's overlay up", now - 1, true, true},
      {"nothing in front", now - 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.shots->openImage(settingsPage(), std::nullopt);
    f.swallowEscUntil = c.swallowUntil;
    f.overlayShown = c.overlay;
    f.shots->desktopEscape();
    EXPECT_EQ(f.shots->view()->isVisible(), c.windowStays);
    EXPECT_TRUE(f.dismissed.empty());
  }
}

}  // namespace
}  // namespace torvik::shottest
