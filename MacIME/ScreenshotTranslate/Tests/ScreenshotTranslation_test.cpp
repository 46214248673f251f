#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/ScreenshotTranslate/ImageTranslateView.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"

namespace torvik::shottest {

namespace {

TEST(RegionPicker, TakesTheDragFromCornerToCornerWithinTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    std::string name;
    QPoint from, to;
    std::optional<QRect> picked;
  };
  const std::vector<Case> cases = {
      {"down and right", {100, 120}, {740, 420}, QRect(100, 120, 640, 300)},
      {"up and left", {740, 420}, {100, 120}, QRect(100, 120, 640, 300)},
      {"past the edge", {1200, 700}, {1400, 900}, QRect(1200, 700, 80, 100)},
      {"4 points wide", {10, 10}, {14, 200}, std::nullopt},
      {"5 points each way", {10, 10}, {15, 15}, QRect(10, 10, 5, 5)},
      {"a click", {10, 10}, {10, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegionPicker::dragged(c.from, c.to, screen), c.picked);
  }
}

TEST(ImageWindowPlacement, SitsOverTheShotOrCentresAFittedPicture) {
  const QRect visible(0, 30, 1280, 770);
  struct Case {
    std::string name;
    QSizeF natural;
    std::optional<QRect> region;
    QSize size;
    QRect frame;
  };
  const std::vector<Case> cases = {
      {"over the shot, the bar above it",
       {},
       QRect(100, 200, 400, 300),
       {400, 300},
       QRect(100, 168, 400, 332)},
      {"at the top: centred", {}, QRect(100, 40, 400, 300), {400, 300}, QRect(440, 249, 400, 332)},
      {"narrow: 300 wide", {}, QRect(100, 200, 100, 50), {100, 50}, QRect(100, 168, 300, 82)},
      // 0.9 × 1280 / 2000 = 0.576 against (0.9 × 770 − 32) / 1000 = 0.661: the width decides.
      {"too wide: scaled to 0.9 of the width",
       {2000, 1000},
       std::nullopt,
       {1152, 576},
       QRect(64, 111, 1152, 608)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = placeImageWindow(c.natural, c.region, visible);
    EXPECT_EQ(p.size, c.size);
    EXPECT_EQ(p.frame, c.frame);
  }
}

TEST(ScreenshotTranslation, StreamsBlockByBlockThenTogglesCopiesAndSaves) {
  Fixture f;
  const QImage page = settingsPage();
  f.shots->openImage(page, QRect(10, 100, 640, 300));
  EXPECT_EQ(f.shots->model().status, L("正在识别文字…"));
  ASSERT_TRUE(pumpUntil([&] { return f.model.calls == 1; }));
  EXPECT_EQ(f.shots->model().status, L("正在翻译…"));
  EXPECT_EQ(f.model.request.kind, "imgtranslate");
  EXPECT_EQ(f.model.request.user,
            "[1] Account settings\n"
            "[2] Your password must contain at least eight characters and one number.\n"
            "[3] Save changes\n");
  // Space before a translation exists changes nothing.
  f.shots->toggleOriginal();
  EXPECT_FALSE(f.shots->model().pinnedOriginal);

  // The first numbered line, still growing, is held back; once a second begins it is painted.
  f.model.request.onPartial("[1] 账户");
  pumpUntil([] { return false; }, 20);
  EXPECT_TRUE(f.shots->model().translated.isNull());
  f.model.request.onPartial("[1] 账户设置\n[2] 密码");
  ASSERT_TRUE(pumpUntil([&] { return !f.shots->model().translated.isNull(); }));
  const QImage partial = f.shots->model().translated;
  EXPECT_NE(partial, page.convertToFormat(partial.format()));

  f.model.completion(std::string("[1] 账户设置\n[2] 密码至少八个字符和一个数字。\n[3] 保存更改"));
  ASSERT_TRUE(
      pumpUntil([&] { return f.shots->model().status == L("空格切换原图，看原图时点英文查词"); }));
  EXPECT_FALSE(f.shots->model().failed);
  EXPECT_NE(f.shots->model().translated, partial);

  // Space on the window toggles the original and back; a held key toggles once.
  ImageTranslateView* view = f.shots->view();
  ASSERT_NE(view, nullptr);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(view, &space);
  EXPECT_TRUE(f.shots->model().pinnedOriginal);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(view, &repeat);
  EXPECT_TRUE(f.shots->model().pinnedOriginal);
  QApplication::sendEvent(view, &space);
  EXPECT_FALSE(f.shots->model().pinnedOriginal);

  f.shots->copyImage();
  EXPECT_TRUE(f.shots->model().copied);
  EXPECT_EQ(QApplication::clipboard()->image().size(), f.shots->model().translated.size());

  // Two saves under one name (the name holds the second of the save, so a third save is made at
  // once should the first two fall into different seconds): a later one gets a name of its own
  // with "-2", "-3" …, and the first is kept.
  f.shots->saveImage();
  f.shots->saveImage();
  f.shots->saveImage();
  ASSERT_EQ(f.revealed.size(), 3u);
  EXPECT_NE(f.revealed[0], f.revealed[1]);
  EXPECT_NE(f.revealed[1], f.revealed[2]);
  EXPECT_EQ(f.revealed[1].parent_path(), f.folder);
  // However the seconds fell, two of the three shared a name, and the later one took "-2".
  bool secondOfAName = false;
  for (const auto& later : f.revealed) {
    const std::string name = later.filename().string();
    for (const auto& earlier : f.revealed) {
      secondOfAName |= name == earlier.stem().string() + "-2.png";
    }
  }
  EXPECT_TRUE(secondOfAName) << f.revealed[0] << " " << f.revealed[1] << " " << f.revealed[2];
  EXPECT_EQ(QImage(QString::fromStdString(f.revealed[0].string())).size(), page.size());
  EXPECT_TRUE(f.shots->model().saved);

  // Esc closes the window.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(view, &esc);
  EXPECT_FALSE(view->isVisible());
}

// The bar's titles and tooltips follow a change of the interface language while the window
// shows, and every tool carries its symbol.
TEST(ImageTranslateView, TheBarFollowsTheInterfaceLanguage) {
  ::setenv("TORVIK_RESOURCES", TORVIK_SOURCE_RESOURCES, 1);
  L10n::resetForTesting();
  L10n::setLanguage("zh-Hans");
  ImageTranslateView view({});
  ImageTranslateModel model;
  model.original = QImage(400, 200, QImage::Format_RGB32);
  model.translated = model.original;
  model.size = {400, 200};
  view.present(model, placeImageWindow(QSizeF(400, 200), std::nullopt, QRect(0, 0, 1280, 800)));
  const auto buttons = view.findChildren<QPushButton*>();
  const auto labels = view.findChildren<QLabel*>();
  ASSERT_EQ(buttons.size(), 4);
  ASSERT_FALSE(labels.empty());
  // The buttons in the bar's order: title (the close button has none) and tooltip.
  struct Case {
    const QPushButton* button;
    std::string title;
    std::string tooltip;
  };
  const std::vector<Case> cases = {
      {buttons[0], "看原图", "切换原图 / 译文（空格）"},
      {buttons[1], "复制", "复制翻译后的图片"},
      {buttons[2], "保存", "保存到「下载」文件夹"},
      {buttons[3], "", "关闭（Esc）"},
  };
  for (const std::string language : {"zh-Hans", "en"}) {
    SCOPED_TRACE(language);
    L10n::setLanguage(language);
    ASSERT_TRUE(L10n::hasBundle());
    platform::drainMainQueue();
    EXPECT_EQ(view.windowTitle().toStdString(), L("整图翻译"));
    EXPECT_EQ(labels[0]->text().toStdString(), L("整图翻译"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tooltip);
      EXPECT_EQ(c.button->text().toStdString(), c.title.empty() ? "" : L(c.title));
      EXPECT_EQ(c.button->toolTip().toStdString(), L(c.tooltip));
      EXPECT_FALSE(c.button->icon().isNull()) << "each tool shows its symbol";
    }
  }
  EXPECT_NE(L("关闭（Esc）"), "关闭（Esc）") << "the English table translates the tooltip";
  L10n::resetForTesting();
  ::unsetenv("TORVIK_RESOURCES");
}

TEST(ScreenshotTranslation, SaysWhatWentWrongAndDropsLateAnswers) {
  Fixture f;
  const QImage page = settingsPage();
  struct Case {
    std::string name;
    AIResult answer;
    std::string status;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"no numbered lines",
       std::string("Sorry, I cannot help."),
       L("翻译失败：没收到译文，请再试一次"),
       {"整图翻译: 模型回 21 字，解析出 0/3 段", "整图翻译: 模型输出没有可用的编号译文（21 字）"}},
      // Characters, not the 13 bytes.
      {"Chinese without numbers",
       std::string("抱歉，我\n"),
       L("翻译失败：没收到译文，请再试一次"),
       {"整图翻译: 模型回 5 字，解析出 0/3 段", "整图翻译: 模型输出没有可用的编号译文（5 字）"}},
      {"out-of-range and repeated numbers only",
       std::string("[0] x\n[9] y\n[9] z"),
       L("翻译失败：没收到译文，请再试一次"),
       {"整图翻译: 模型回 17 字，解析出 0/3 段", "整图翻译: 模型输出没有可用的编号译文（17 字）"}},
      {"the request failed",
       std::unexpected(AIError::unconfigured()),
       L("翻译失败：%@", AIError::unconfigured().message()),
       {"整图翻译: 请求失败 " + AIError::unconfigured().description()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int calls = f.model.calls;
    f.shots->openImage(page, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return f.model.calls == calls + 1; }));
    platform::LogCapture log;
    f.model.completion(c.answer);
    EXPECT_TRUE(f.shots->model().failed);
    EXPECT_EQ(f.shots->model().status, c.status);
    EXPECT_EQ(log.messages(), c.logged);
  }

  // A stream cut mid-way: what was painted stays; a close drops the rest.
  const int calls = f.model.calls;
  f.shots->openImage(page, std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return f.model.calls == calls + 1; }));
  f.model.request.onPartial("[1] 账户设置\n[2] 密");
  ASSERT_TRUE(pumpUntil([&] { return !f.shots->model().translated.isNull(); }));
  f.shots->closeImage("Esc");
  f.model.completion(std::string("[1] 账户设置\n[2] 密码\n[3] 保存"));
  pumpUntil([] { return false; }, 20);
  EXPECT_EQ(f.shots->model().status, L("正在翻译…"));

  // A picture without text.
  QImage blank(400, 200, QImage::Format_RGB32);
  blank.fill(Qt::white);
  f.shots->openImage(blank, std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return f.shots->model().failed; }));
  EXPECT_EQ(f.shots->model().status, L("截图里没识别出文字"));
  EXPECT_EQ(f.model.calls, calls + 1);
}

// A capture file another tool saved reads at ratio 1: its pixels are the screen's device pixels.
TEST(ScreenshotTranslation, APictureWithoutARegionOpensAtItsScreensPointSize) {
  using platform::Rect;
  using platform::ScreenInfo;
  const Rect left{{0, 0}, {2000, 1400}};
  const Rect right{{2000, 0}, {2000, 1400}};
  struct Case {
    std::string name;
    std::vector<ScreenInfo> screens;
    double pictureRatio;
    QRect anchor;  // Qt's coordinates
    QSize size;
  };
  const std::vector<Case> cases = {
      {"a 2x screen", {{left, left, 2}}, 1, QRect(100, 100, 1, 1), {800, 500}},
      {"a 1x screen", {{left, left, 1}}, 1, QRect(100, 100, 1, 1), {1600, 1000}},
      {"the second screen, under the anchor",
       {{left, left, 1}, {right, right, 2}},
       1,
       QRect(2100, 100, 1, 1),
       {800, 500}},
      {"off every screen: the primary one",
       {{left, left, 2}, {right, right, 1}},
       1,
       QRect(9000, 9000, 1, 1),
       {800, 500}},
      {"no screens: taken for 2x", {}, 1, QRect(100, 100, 1, 1), {800, 500}},
      {"a ratio of the picture's own does not count",
       {{left, left, 1}},
       2,
       QRect(100, 100, 1, 1),
       {1600, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.screens = c.screens;
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setDevicePixelRatio(c.pictureRatio);
    f.shots->openImage(picture, std::nullopt, c.anchor);
    EXPECT_EQ(f.shots->model().size, c.size);
    // Nothing to read on it; let the recognition end before the next case.
    ASSERT_TRUE(pumpUntil([&] { return f.shots->model().failed; }));
  }
}

TEST(ScreenshotBall, StaysOnAScreenOrGoesToTheDefaultPlace) {
  using platform::Point;
  using platform::Rect;
  const Rect main{{0, 0}, {1280, 770}};
  const Rect second{{1280, 0}, {1024, 768}};
  struct Case {
    std::string name;
    Point origin;
    std::optional<Rect> mainVisible;
    Point expected;
  };
  const std::vector<Case> cases = {
      {"on the main screen", {100, 100}, main, {100, 100}},
      {"on the second screen", {1500, 300}, main, {1500, 300}},
      {"centre off every screen", {-30, 100}, main, {1220, 510}},
      {"no main screen", {5000, 5000}, std::nullopt, {1380, 640}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenshotBall::clamped(c.origin, {main, second}, c.mainVisible), c.expected);
  }
  platform::SettingsStore empty({}, "none");
  EXPECT_EQ(ScreenshotBall::savedOrigin(empty, {main}, main), (Point{1220, 510}));
}

TEST(ScreenshotBall, AClickStartsAPickADragMovesAndStoresIt) {
  Fixture f;
  f.shots->updateBall();
  ScreenshotBall* ball = f.shots->ball();
  ASSERT_NE(ball, nullptr);
  EXPECT_TRUE(ball->visible());
  QWidget& view = ball->window();
  const QPoint start = view.pos();
  const auto send = [&view](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(local), QPointF(view.mapToGlobal(local)), Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  };
  // A press and release: one pick, the ball hidden during it and back after it.
  send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {20, 20}, Qt::NoButton);
  ASSERT_TRUE(pumpUntil([&] { return f.picks == 1; }));
  EXPECT_TRUE(ball->visible());
  EXPECT_FALSE(f.settings->object("screenshotBallX").has_value());

  // A drag: the ball follows, its place is stored, and no pick starts.
  send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton);
  send(QEvent::MouseMove, {20 - 50, 20 - 30}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {20 - 50, 20 - 30}, Qt::NoButton);
  pumpUntil([] { return false; }, 20);
  EXPECT_EQ(f.picks, 1);
  EXPECT_EQ(view.pos(), start - QPoint(50, 30));
  ASSERT_TRUE(f.settings->object("screenshotBallX").has_value());
  EXPECT_EQ(f.settings->doubleValue("screenshotBallX"), view.pos().x());

  // Switched off: the ball goes.
  static_cast<void>(f.settings->setBool("screenshotBall", false));
  f.shots->updateBall();
  EXPECT_FALSE(ball->visible());
}

}  // namespace
}  // namespace torvik::shottest

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  auto executor = torvik::platform::QtMainExecutor::make(torvik::shottest::testClock());
  executor->installAsMainQueue();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
