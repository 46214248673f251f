#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <fstream>

#include "IMECore/L10n/L10n.h"
#include "MacIME/QuickTranslate/CardSeam.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarFlows.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"
#include "MacIME/SelectionBar/QuickTranslate.h"

namespace torvik::shottest {
namespace {

TEST(ScreenshotText, JoinsLinesTopToBottomByLineBreaksOnlyWithChinese) {
  using Lines = std::vector<std::pair<std::string, double>>;
  struct Case {
    std::string name;
    Lines lines;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"Latin above Chinese", {{"你好", 0.6}, {"Hello", 0.1}}, "Hello\n你好"},
      {"Latin only", {{"world", 0.5}, {"Hello", 0.1}}, "Hello world"},
      {"equal tops keep the recogniser's order", {{"right", 0.2}, {"left", 0.2}}, "right left"},
      {"empty lines are skipped", {{"", 0.1}, {"a", 0.3}, {"", 0.5}, {"b", 0.7}}, "a b"},
      {"only spaces and breaks", {{" ", 0.1}, {"\n", 0.2}}, std::nullopt},
      {"nothing read", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenshotTranslation::joinRecognizedLines(c.lines), c.text);
  }
}

// The real recogniser on a picture drawn here in the CJK font.
TEST(ScreenshotText, ReadsADrawnPictureInReadingOrder) {
  QImage image(560, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(32);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(30, 70, "Settings");
    painter.drawText(30, 150, QString::fromUtf8("设置账户"));
  }
  const auto text = ScreenshotTranslation::recognizeText(image);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Settings\n设置账户");
  QImage blank(200, 100, QImage::Format_RGB32);
  blank.fill(Qt::white);
  EXPECT_EQ(ScreenshotTranslation::recognizeText(blank), std::nullopt);
  EXPECT_EQ(ScreenshotTranslation::recognizeText(QImage()), std::nullopt);
}

// The screen the test runs on (the offscreen platform's), as y-up desktop points.
TEST(ScreenCapture, GrabsTheRectangleClippedToTheScreenHoldingItsCentre) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const double height = screen.height();
  struct Case {
    std::string name;
    platform::Rect rect;
    QSize size;  // empty: nothing
  };
  const std::vector<Case> cases = {
      {"inside", {{20, height - 120}, {200, 100}}, {200, 100}},
      {"over the right edge: clipped",
       {{screen.width() - 50.0, height - 120}, {200, 100}},
       {50, 100}},
      {"4 points wide after clipping", {{screen.width() - 4.0, height - 120}, {200, 100}}, {}},
      {"5 points high", {{20, height - 120}, {200, 5}}, {200, 5}},
      {"nothing", {{20, 20}, {0, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<QImage> got;
    ScreenshotTranslation::captureScreen(c.rect, [&](QImage image) { got = std::move(image); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    if (c.size.isEmpty()) {
      EXPECT_TRUE(got->isNull());
    } else {
      EXPECT_EQ(got->size(), c.size);
    }
  }
}

class RecordingCard final : public TranslateCardFlows {
 public:
  void showCard(TranslateCardRequest request) override { cards.push_back(std::move(request)); }
  void showCardMessage(std::string title, const platform::Rect&, bool failed,
                       std::string message) override {
    messages.push_back(title + (failed ? " failed: " : " loading: ") + message);
  }
  void closeCard() override {
    ++closed;
    shown = false;
  }
  [[nodiscard]] bool cardVisible() const override { return shown; }
  std::vector<TranslateCardRequest> cards;
  std::vector<std::string> messages;
  int closed = 0;
  bool shown = false;
};

struct CardInstalled {
  std::shared_ptr<RecordingCard> card = std::make_shared<RecordingCard>();
  CardInstalled() { TranslateCardFlows::setShared(card); }
  ~CardInstalled() { TranslateCardFlows::setShared(nullptr); }
};

RegionPicker::Picked pickedRegion() {
  QImage image(300, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  return {.image = image, .region = QRect(40, 50, 300, 80)};
}

TEST(OwnScreenshot, ARegionsTextIsTranslatedInTheCardAfterARecognisingCard) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    std::string name;
    std::optional<std::string> read;
    std::vector<std::string> messages;
    std::optional<std::string> translated;
  };
  const std::vector<Case> cases = {
      {"text", "Hello world", {"截图翻译 loading: 正在识别文字…"}, "Hello world"},
      {"only spaces and breaks",
       " \n ",
       {"截图翻译 loading: 正在识别文字…", "截图翻译 failed: 截图里没识别出文字"},
       std::nullopt},
      {"nothing read",
       std::nullopt,
       {"截图翻译 loading: 正在识别文字…", "截图翻译 failed: 截图里没识别出文字"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardInstalled installed;
    Fixture f;
    f.pickWith = [](auto done) { done(pickedRegion()); };
    f.recognise = [&](const QImage& image) {
      EXPECT_EQ(image.size(), QSize(300, 80));
      return c.read;
    };
    f.shots->screenshotTranslate(false);
    ASSERT_TRUE(pumpUntil([&] {
      return installed.card->messages.size() == c.messages.size() &&
             installed.card->cards.size() == (c.translated ? 1u : 0u);
    }));
    pumpUntil([] { return false; }, 5);
    EXPECT_EQ(installed.card->closed, 1);
    EXPECT_EQ(installed.card->messages, c.messages);
    if (c.translated) {
      const auto& card = installed.card->cards.at(0);
      EXPECT_EQ(card.source, *c.translated);
      EXPECT_EQ(card.title, "截图翻译");
      EXPECT_EQ(card.mode, TranslateCardMode::translate);
      EXPECT_FALSE(card.replaceable);
    }
    // Never the whole-image window in the region case.
    EXPECT_EQ(f.model.calls, 0);
    EXPECT_FALSE(f.shots->view() && f.shots->view()->isVisible());
  }
}

// The selection bar's and the screenshot bar's windows, shown or not.
template <typename Window>
class ShownWindow final : public Window {
 public:
  explicit ShownWindow(bool shown) : shown_(shown) {}
  void show(const platform::Rect&, double, bool) override { shown_ = true; }
  void orderOut() override { shown_ = false; }
  [[nodiscard]] bool visible() const override { return shown_; }
  [[nodiscard]] platform::Rect frame() const override { return {}; }

 private:
  bool shown_;
};

// The screen is frozen when the pick starts: a window of ours hidden for it in the same turn may
// still be in the picture (the program under it has not redrawn yet), so the pick waits for it.
TEST(OwnScreenshot, ThePickWaitsForEachOfOurWindowsItHidToLeaveTheScreen) {
  struct Case {
    std::string name;
    bool card = false, selectionBar = false, shotBar = false, ball = false, window = false;
    bool waits = true;
  };
  const std::vector<Case> cases = {
      {.name = "nothing of ours on screen", .waits = false},
      {.name = "the translate card", .card = true},
      {.name = "the selection bar", .selectionBar = true},
      {.name = "the screenshot bar", .shotBar = true},
      {.name = "the ball", .ball = true},
      {.name = "the whole-image window", .window = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardInstalled installed;
    installed.card->shown = c.card;
    auto selectionBar = std::make_shared<ShownWindow<SelectionBarWindow>>(c.selectionBar);
    QuickTranslate::Environment selection;
    selection.bar = selectionBar;
    QuickTranslate::setShared(std::make_shared<QuickTranslate>(std::move(selection)));
    Fixture f;
    auto shotBarWindow = std::make_unique<ShownWindow<ScreenshotBarWindow>>(c.shotBar);
    const auto* shotBar = shotBarWindow.get();
    f.shots->setBar(std::make_shared<ScreenshotBar>(
        ScreenshotBar::Environment{.window = std::move(shotBarWindow)}));
    static_cast<void>(f.settings->setBool("screenshotBall", c.ball));
    f.shots->updateBall();
    if (c.window) {
      QImage blank(400, 200, QImage::Format_RGB32);
      blank.fill(Qt::white);
      f.shots->openImage(blank, std::nullopt);
      ASSERT_TRUE(pumpUntil([&] { return f.shots->model().failed; }));
    }

    f.shots->screenshotTranslate(false);
    EXPECT_FALSE(installed.card->shown);
    EXPECT_FALSE(selectionBar->visible());
    EXPECT_FALSE(shotBar->visible());
    EXPECT_FALSE(f.shots->ball() && f.shots->ball()->visible());
    EXPECT_FALSE(f.shots->view() && f.shots->view()->isVisible());
    EXPECT_EQ(f.picks, c.waits ? 0 : 1);
    ASSERT_TRUE(pumpUntil([&] { return f.picks == 1; }));
    QuickTranslate::setShared(nullptr);
  }
}

TEST(OwnScreenshot, TheMarkSilencesTheWatchWhilePickingAndIsReleasedAfterAMinute) {
  CardInstalled installed;
  Fixture f;
  std::function<void(std::optional<RegionPicker::Picked>)> finish;
  f.pickWith = [&](auto done) { finish = std::move(done); };
  f.shots->screenshotTranslate(false);
  ASSERT_TRUE(finish);
  EXPECT_EQ(ShotSignals::ownCaptureAt(), ShotSignals::kDistantFuture);
  EXPECT_TRUE(ShotSignals::ownCaptureQuiet(testClock()->now()));

  // Left open for 70 s: released at 60, stamped again when it ends.
  testClock()->advance(60);
  platform::mainQueue().async([] {});
  ASSERT_TRUE(pumpUntil([] { return ShotSignals::ownCaptureAt() != ShotSignals::kDistantFuture; }));
  EXPECT_EQ(ShotSignals::ownCaptureAt(), testClock()->now());
  testClock()->advance(10);
  finish(std::nullopt);  // Esc
  EXPECT_EQ(ShotSignals::ownCaptureAt(), testClock()->now());
  EXPECT_TRUE(ShotSignals::ownCaptureQuiet(testClock()->now() + 2.9));
  EXPECT_FALSE(ShotSignals::ownCaptureQuiet(testClock()->now() + 3));
  // Esc shows nothing.
  pumpUntil([] { return false; }, 5);
  EXPECT_TRUE(installed.card->messages.empty());
  EXPECT_TRUE(installed.card->cards.empty());
}

TEST(CaptureFileWatch, OffersNewFinishedPicturesOnceAndStopsWithTheSetting) {
  Fixture f;
  const auto pictures = f.folder / "Pictures";
  std::filesystem::create_directories(pictures);
  std::vector<std::filesystem::path> offered;
  auto saved = ShotSignals::captureFileHandler();
  ShotSignals::captureFileHandler() = [&](const std::filesystem::path& file,
                                          const platform::Rect&) { offered.push_back(file); };
  int stopped = 0;
  ShotSignals::watchStopped() = [&] { ++stopped; };
  ShotSignals::ownCaptureAt() = ShotSignals::kDistantPast;

  f.shots->updateScreenshotWatch();
  const auto* watch = f.shots->captureWatch();
  ASSERT_NE(watch, nullptr);
  f.shots->updateScreenshotWatch();
  EXPECT_EQ(f.shots->captureWatch(), watch);

  std::ofstream(pictures / ".hidden.png") << "x";
  std::ofstream(pictures / "notes.txt") << "x";
  std::ofstream(pictures / "empty.png").flush();
  QImage shot(40, 20, QImage::Format_RGB32);
  shot.fill(Qt::red);
  ASSERT_TRUE(shot.save(QString::fromStdString((pictures / "shot.png").string())));
  ASSERT_TRUE(pumpUntil([&] { return !offered.empty(); }));
  // Closed again after another write: offered once.
  std::ofstream(pictures / "shot.png", std::ios::app) << "";
  std::filesystem::create_directories(pictures / "Screenshots");
  pumpUntil([] { return false; }, 20);
  ASSERT_TRUE(shot.save(QString::fromStdString((pictures / "Screenshots" / "b.png").string())));
  ASSERT_TRUE(pumpUntil([&] { return offered.size() == 2; }));
  EXPECT_EQ(offered, (std::vector<std::filesystem::path>{pictures / "shot.png",
                                                         pictures / "Screenshots" / "b.png"}));

  // Right after an own capture: nothing is offered.
  ShotSignals::ownCaptureAt() = testClock()->now();
  ASSERT_TRUE(shot.save(QString::fromStdString((pictures / "own.png").string())));
  pumpUntil([] { return false; }, 40);
  EXPECT_EQ(offered.size(), 2u);

  static_cast<void>(f.settings->setBool("screenshotBar", false));
  f.shots->updateScreenshotWatch();
  EXPECT_EQ(f.shots->captureWatch(), nullptr);
  EXPECT_EQ(stopped, 1);
  ShotSignals::ownCaptureAt() = ShotSignals::kDistantPast;
  ASSERT_TRUE(shot.save(QString::fromStdString((pictures / "after.png").string())));
  pumpUntil([] { return false; }, 40);
  EXPECT_EQ(offered.size(), 2u);

  ShotSignals::captureFileHandler() = saved;
  ShotSignals::watchStopped() = nullptr;
}

TEST(CaptureFileWatch, OffersOnlyRegularPictureFilesOfBoundedSize) {
  Fixture f;
  const auto dir = f.folder / "files";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.png") << "x";
  std::ofstream(dir / "b.JPG") << "x";
  std::ofstream(dir / ".c.png") << "x";
  std::ofstream(dir / "d.txt") << "x";
  std::ofstream(dir / "e.png").flush();
  std::filesystem::create_symlink(dir / "a.png", dir / "f.png");
  std::filesystem::create_directories(dir / "g.png");
  std::ofstream(dir / "h.png") << "x";
  std::filesystem::resize_file(dir / "h.png", ScreenshotTranslation::kMaxCaptureFileBytes + 1);
  struct Case {
    std::string name;
    bool offered;
  };
  const std::vector<Case> cases = {{"a.png", true},  {"b.JPG", true},  {".c.png", false},
                                   {"d.txt", false}, {"e.png", false}, {"f.png", false},
                                   {"g.png", false}, {"h.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScreenshotTranslation::offeredCaptureFile(dir / c.name), c.offered);
  }
}

}  // namespace
}  // namespace torvik::shottest
