// The demos' clock and pacing, and their frames at the scripted moments, checked by sampled
// pixels of frames drawn off screen.

#include "MacApp/FeatureDemos/FeatureDemos.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "Foundation/Clock.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/FeatureDemos/DemoLoop.h"
#include "MacApp/FeatureDemos/DemoPieces.h"
#include "MacApp/Views/Brand.h"

namespace torvik {
namespace {

class QtApp final : public ::testing::Environment {
 public:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    L10n::setResourceBundle(std::filesystem::path(TORVIK_SOURCE_RESOURCES));
  }
  void TearDown() override {
    L10n::resetForTesting();
    app_.reset();
  }

 private:
  int argc_ = 1;
  char name_[11] = "demos-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST(DemoFrame, ChoosesTheMomentToDraw) {
  struct Case {
    const char* name;
    double cycle;
    std::optional<double> demoTime, still, playingSince;
    double now;
    DemoFrame expected;
  };
  const Case cases[] = {
      {"own fixed time wins over the still time", 6, 2.0, 3.6, 100.0, 150, {DemoMode::fixed, 2.0}},
      {"still time without an own one", 6, {}, 3.6, 100.0, 150, {DemoMode::fixed, 3.6}},
      {"fixed time beyond the loop", 8, 8.4, {}, {}, 0, {DemoMode::fixed, std::fmod(8.4, 8.0)}},
      {"negative fixed time keeps its sign", 6, -1.0, {}, {}, 0, {DemoMode::fixed, -1.0}},
      {"nothing set rests on its outcome", 7, {}, {}, {}, 50, {DemoMode::resting, 7 - 0.4}},
      {"start of play still to come", 6, {}, {}, 100.5, 100, {DemoMode::playing, 0.0}},
      {"playing loops", 6, {}, {}, 100.0, 113.2, {DemoMode::playing, std::fmod(13.2, 6.0)}},
      {"playing from the start", 6, {}, {}, 100.0, 100.0, {DemoMode::playing, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoFrame frame = demoFrame(c.cycle, c.demoTime, c.still, c.playingSince, c.now);
    EXPECT_EQ(frame.mode, c.expected.mode);
    EXPECT_NEAR(frame.time, c.expected.time, 1e-9);
  }
  EXPECT_NEAR(demoFrame(8, 8.4, {}, {}, 0).time, 0.4, 1e-9);
  EXPECT_NEAR(demoFrame(6, {}, {}, 100.0, 113.2).time, 1.2, 1e-9);
}

TEST(DemoFrame, OnlyAPlayingShownDemoInAVisibleAppTicks) {
  for (const DemoMode mode : {DemoMode::fixed, DemoMode::resting, DemoMode::playing}) {
    for (const bool shown : {false, true}) {
      for (const bool visible : {false, true}) {
        EXPECT_EQ(demoTicks(mode, shown, visible), mode == DemoMode::playing && shown && visible)
            << static_cast<int>(mode) << shown << visible;
      }
    }
  }
}

TEST(DemoLoop, RunsItsTimerOnlyWhilePlayingShownAndSeen) {
  auto clock = std::make_shared<platform::ManualClock>();
  QWidget window;
  window.resize(320, 170);
  auto* loop = new DemoLoop(scene(CommandEnglishDemo{}), &window, clock);
  auto& visibility = AppVisibility::shared();
  visibility.setVisibleForTesting(true);

  EXPECT_FALSE(loop->ticking());  // never shown
  loop->setPlayingSince(clock->monotonic());
  EXPECT_FALSE(loop->ticking());
  window.show();
  EXPECT_TRUE(loop->ticking());
  clock->advance(13.2);
  EXPECT_EQ(loop->frame().mode, DemoMode::playing);
  EXPECT_NEAR(loop->frame().time, 1.2, 1e-9);

  struct Step {
    const char* name;
    std::function<void()> act;
    bool ticking;
  };
  const Step steps[] = {
      {"page switched away", [&] { window.hide(); }, false},
      {"page back", [&] { window.show(); }, true},
      {"app covered", [&] { visibility.setVisibleForTesting(false); }, false},
      {"app uncovered", [&] { visibility.setVisibleForTesting(true); }, true},
      {"fixed time set", [&] { loop->setDemoTime(2.0); }, false},
      {"fixed time cleared", [&] { loop->setDemoTime(std::nullopt); }, true},
      {"pointer left", [&] { loop->setPlayingSince(std::nullopt); }, false},
      {"pointer back", [&] { loop->setPlayingSince(clock->monotonic()); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(loop->ticking(), step.ticking);
  }
  // The still time of the snapshot mode stops a playing demo too.
  DemoClock::setStill(3.6);
  loop->setPlayingSince(clock->monotonic());
  EXPECT_EQ(loop->frame(), (DemoFrame{DemoMode::fixed, 3.6}));
  EXPECT_FALSE(loop->ticking());
  DemoClock::setStill(std::nullopt);
}

TEST(AppVisibility, FollowsTheAppsWindowsAndSpeaksOnlyOfChanges) {
  auto& visibility = AppVisibility::shared();
  QWidget window;
  window.resize(100, 100);
  int changes = 0;
  const auto connection =
      QObject::connect(&visibility, &AppVisibility::changed, [&](bool) { ++changes; });
  // The window system's expose or hide event, then the check it queues.
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  window.show();
  settle();
  EXPECT_TRUE(visibility.visible());
  const int afterShow = changes;
  window.showMinimized();
  settle();
  EXPECT_FALSE(visibility.visible());
  window.showNormal();
  settle();
  EXPECT_TRUE(visibility.visible());
  window.hide();
  settle();
  EXPECT_FALSE(visibility.visible());
  EXPECT_EQ(changes, afterShow + 3);
  visibility.setVisibleForTesting(false);  // no change: nothing said
  EXPECT_EQ(changes, afterShow + 3);
  QObject::disconnect(connection);
  visibility.setVisibleForTesting(true);
}

// --- Frames ----------------------------------------------------------------------------------

constexpr int kWidth = 300;

QImage frame(const DemoScene& scene, double t) {
  QImage image(kWidth, DemoLoop::kStageHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintDemoStage(painter, QApplication::palette(), scene, kWidth, t);
  return image;
}

bool near(QRgb pixel, const QColor& colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance && qAlpha(pixel) == 255;
}

// How many pixels of `area` are (close to) `colour`.
int count(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24) {
  int n = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (near(image.pixel(x, y), colour, tolerance)) ++n;
    }
  }
  return n;
}

int brandIn(const QImage& image, const QRect& area) { return count(image, area, brand()); }

// Pure black: the pointer (texts are drawn lighter).
int darkIn(const QImage& image, const QRect& area) { return count(image, area, Qt::black, 12); }

// Columns of `area` that hold a little of the accent colour but are no caret (a caret column
// holds a tall run of it): the width of the composing text's underline.
int underlineWidth(const QImage& image, const QRect& area) {
  int width = 0;
  for (int x = area.left(); x <= area.right(); ++x) {
    const int n = brandIn(image, QRect(x, area.top(), 1, area.height()));
    if (n > 0 && n <= 3) ++width;
  }
  return width;
}

const QRect kWholeStage(0, 0, kWidth, DemoLoop::kStageHeight);
// Under the field, where candidate lists and strips appear.
const QRect kBelowField(14, 52, 270, 50);

TEST(FeatureDemoFrames, CommandEnglish) {
  const DemoScene demo = scene(CommandEnglishDemo{});
  // The ⌘ key sits in the bottom-trailing corner; pressed it is filled with the accent colour.
  const QRect key(kWidth / 2, 100, kWidth / 2, 50);
  EXPECT_EQ(brandIn(frame(demo, 2.0), key), 0);
  EXPECT_GT(brandIn(frame(demo, 2.7), key), 300);
  EXPECT_EQ(brandIn(frame(demo, 3.11), key), 0);
  EXPECT_EQ(brandIn(frame(demo, 5.6), kWholeStage), 0);  // rest: committed, key up

  // Candidates: not at 1.3 (all six letters typed), there at 1.31 with the first highlighted.
  EXPECT_EQ(brandIn(frame(demo, 1.3), kBelowField), 0);
  EXPECT_GT(brandIn(frame(demo, 1.31), QRect(14, 52, 60, 50)), 200);

  // The composing letters' underline grows one letter at a time: none before 0.3, three at 0.9,
  // all six at 1.3; gone once committed.
  const QRect field(14, 14, 250, 30);
  const int three = underlineWidth(frame(demo, 0.9), field);
  const int six = underlineWidth(frame(demo, 1.3), field);
  EXPECT_EQ(underlineWidth(frame(demo, 0.29), field), 0);
  EXPECT_GT(three, 8);
  EXPECT_GT(six, three + 8);
  EXPECT_EQ(underlineWidth(frame(demo, 3.2), field), 0);
}

TEST(FeatureDemoFrames, EnglishSuggest) {
  const DemoScene demo = scene(EnglishSuggestDemo{});
  const QRect firstCell(14, 52, 40, 50), rightHalf(120, 52, 170, 50);
  const QImage at19 = frame(demo, 1.9), at191 = frame(demo, 1.91);
  EXPECT_GT(brandIn(at19, firstCell), 150);
  EXPECT_EQ(brandIn(at19, rightHalf), 0);
  EXPECT_EQ(brandIn(at191, firstCell), 0);
  EXPECT_GT(brandIn(at191, rightHalf), 150);
  EXPECT_EQ(brandIn(frame(demo, 0.99), kBelowField), 0);
  EXPECT_EQ(brandIn(frame(demo, 5.6), kBelowField), 0);  // committed
}

TEST(FeatureDemoFrames, SelectionPointerAndCard) {
  const DemoScene demo =
      scene(SelectionDemo{QString::fromUtf8(FeatureDemos::kSelectionText.data())});
  // The pointer's body lies just below and right of its hot spot.
  const auto pointerAt = [](const QImage& image, int x, int y) {
    return darkIn(image, QRect(x, y + 3, 4, 6)) > 6;
  };
  const QImage at139 = frame(demo, 1.39), at14 = frame(demo, 1.4), rest = frame(demo, 6.6);
  EXPECT_TRUE(pointerAt(at139, 263, 26));
  EXPECT_FALSE(pointerAt(at139, 264, 62));
  EXPECT_TRUE(pointerAt(at14, 264, 62));
  EXPECT_FALSE(pointerAt(at14, 263, 26));
  EXPECT_TRUE(pointerAt(rest, 204, 64));
  // No bar before 1.6; at rest the bar (accent capsule) and the card's accent title are there.
  EXPECT_EQ(brandIn(frame(demo, 1.6), kWholeStage), 0);
  EXPECT_GT(brandIn(rest, QRect(120, 58, 170, 20)), 300);
  EXPECT_GT(brandIn(rest, QRect(30, 80, 190, 20)), 10);
  // The highlight grows with the drag: none at 0.4, wider at 0.9 than at 0.6.
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  const auto lit = [&](double t) {
    QImage image = frame(demo, t);
    int n = 0;
    for (int x = 14; x < 290; ++x) {
      const QRgb pixel = image.pixel(x, 15);
      if (qBlue(pixel) > qRed(pixel) + 20) ++n;  // tinted by the (bluish) selection colour
    }
    return n;
  };
  ASSERT_GT(highlight.blue(), highlight.red() + 40);
  EXPECT_EQ(lit(0.4), 0);
  EXPECT_GT(lit(0.9), lit(0.6));
  EXPECT_GT(lit(1.5), 250);
}

TEST(FeatureDemoFrames, Screenshot) {
  const DemoScene demo = scene(ScreenshotDemo{});
  const QColor accent = QApplication::palette().color(QPalette::Highlight);
  // The capture frame's dashed edge: there while framing, gone at 1.6.
  EXPECT_GT(count(frame(demo, 0.9), QRect(0, 0, kWidth, 90), accent, 30), 40);
  const QImage at16 = frame(demo, 1.6);
  EXPECT_EQ(count(at16, kWholeStage, accent, 30), 0);
  EXPECT_EQ(brandIn(at16, kWholeStage), 0);  // and no bar yet
  // The flash whitens the page between 1.35 and 1.55 only (the frame stands still meanwhile).
  const auto brightness = [&](const QImage& image) {
    int64_t sum = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
    }
    return sum;
  };
  const QImage before = frame(demo, 1.35), during = frame(demo, 1.45);
  EXPECT_GT(brightness(during), brightness(before));
  EXPECT_EQ(frame(demo, 1.55), before);
  // The bar has faded in fully by 1.9, before the card comes over most of it; at rest the card
  // is fully opaque too: its title is pure accent colour.
  EXPECT_EQ(count(frame(demo, 1.7), kWholeStage, brand(), 10), 0);
  EXPECT_GT(count(frame(demo, 2.5), QRect(90, 84, 200, 30), brand(), 10), 300);
  EXPECT_GT(count(frame(demo, 6.6), QRect(70, 52, 190, 24), brand(), 10), 10);
}

TEST(FeatureDemoFrames, Reply) {
  const DemoScene demo = scene(ReplyDemo{FeatureDemos::sampleReplies()});
  const QRect buttonArea(212, 105, 88, 45);  // right of the input field
  const QRect panelArea(100, 70, 200, 40);   // floats above the input row
  const QImage at16 = frame(demo, 1.6), at18 = frame(demo, 1.8), at2 = frame(demo, 2.0);
  EXPECT_GT(brandIn(at16, buttonArea), 100);
  EXPECT_EQ(brandIn(at16, panelArea), 0);
  EXPECT_EQ(brandIn(at18, kWholeStage), 0);  // exactly 1.8: neither button nor panel
  EXPECT_EQ(brandIn(at2, buttonArea), 0);
  EXPECT_GT(brandIn(at2, panelArea), 40);
  // The field fills at 3.2 and changes with each suggestion.
  const QRect field(10, 110, 200, 30);
  const auto fieldOf = [&](double t) { return frame(demo, t).copy(field); };
  EXPECT_EQ(darkIn(fieldOf(3.1), field.translated(-10, -110)), 0);
  EXPECT_NE(fieldOf(4.0), fieldOf(5.5));
  EXPECT_NE(fieldOf(5.5), fieldOf(7.6));
  EXPECT_EQ(fieldOf(7.7), fieldOf(6.6));  // the same reply, the caret hidden at both
}

TEST(FeatureDemoFrames, Typing) {
  const DemoScene demo = scene(TypingDemo{});
  EXPECT_GT(brandIn(frame(demo, 1.6), kBelowField), 200);  // candidates, first highlighted
  EXPECT_EQ(brandIn(frame(demo, 2.7), kBelowField), 0);    // committed, no strip yet
  EXPECT_GT(brandIn(frame(demo, 3.6), kBelowField), 20);   // the strip's badge and speaker
  // After 3.1 only the caret would change, and it is hidden at both moments.
  EXPECT_EQ(frame(demo, 6.6), frame(demo, 3.6));
}

TEST(FeatureDemoFrames, FieldCaretBlinksWithTheSecond) {
  const auto caret = [](double t) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    DemoPieces::FakeField{QString(), QString(), t, 50}.paint(
        painter, DemoPieces::Ink{QApplication::palette()}, {0, 0});
    painter.end();
    // Empty text and nothing composing: the caret stands right after the 10-point inset.
    return count(image, QRect(10, 8, 2, 14), brand(), 30) > 0;
  };
  struct Case {
    double t;
    bool shown;
  };
  for (const Case c : {Case{3.5, true}, Case{3.6, false}, Case{0.0, true}, Case{0.549, true},
                       Case{0.55, false}, Case{0.99, false}}) {
    EXPECT_EQ(caret(c.t), c.shown) << c.t;
  }
}

TEST(FeatureDemoFrames, SameMomentSamePicture) {
  for (const auto& demo : FeatureDemos::homeDemos()) {
    SCOPED_TRACE(std::string(demo.key));
    for (const double t : FeatureDemos::kSnapshotTimes) {
      EXPECT_EQ(frame(demo.scene, t), frame(demo.scene, t)) << t;
    }
  }
}

}  // namespace
}  // namespace torvik
