#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "AppKit/Screens.h"
#include "AppKit/QtMainExecutor.h"
#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "MacIME/InTextTranslation/TranslationCardPanel.h"

namespace torvik {
namespace {

void runEventsFor(double seconds) {
  const double deadline = platform::Clock::system()->monotonic() + seconds;
  while (platform::Clock::system()->monotonic() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

class TranslationCardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QApplication(argc, argv);
    executor_ = platform::QtMainExecutor::make();
    executor_->installAsMainQueue();
  }
  // Before static destruction, so Qt frees its font caches.
  static void TearDownTestSuite() {
    platform::resetMainQueue();
    executor_.reset();
    delete app_;
    app_ = nullptr;
  }

  TranslationModel model_;
  TranslationCardPanel card_{model_};
  static inline QApplication* app_ = nullptr;
  static inline std::shared_ptr<platform::QtMainExecutor> executor_;
};

// The card's text starts above the sentence's first character and its bottom edge sits 6 points
// above the sentence's top, from a one-word sentence to a long one that wraps.
TEST_F(TranslationCardTest, SelfTestPlacesEveryCardSixPointsAboveItsSentence) {
  const auto lines = card_.selfTestPlacement();
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.find("下边离文字 6 点"), std::string::npos);
    EXPECT_NE(line.find("译文左边比第一个字偏 0 点、翻译中标记偏 0 点"), std::string::npos);
  }
}

TEST_F(TranslationCardTest, ACardAboveGrowsUpwardsAndOneBelowKeepsItsTop) {
  const auto screens = platform::screens();
  ASSERT_FALSE(screens.empty());
  const double top = screens.front().visibleFrame.maxY();
  struct Case {
    std::string name;
    platform::Rect anchor;
    bool above;
  };
  const Case cases[] = {{"room above", {{100, 200}, {1, 17}}, true},
                        {"at the top of the screen", {{100, top - 20}, {1, 17}}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_.setSource("s");
    model_.setPhase(TranslationModel::Phase::result("Short."));
    card_.show(c.anchor);
    runEventsFor(0.3);
    const auto before = card_.panel().desktopFrame();
    model_.setPhase(TranslationModel::Phase::result(
        "A much longer translation that needs more than one line of the card to show all of "
        "its words, so that the card has to grow while it streams in."));
    runEventsFor(0.4);
    const auto after = card_.panel().desktopFrame();
    EXPECT_GT(after.height(), before.height());
    if (c.above) {
      EXPECT_NEAR(after.minY(), c.anchor.maxY() + 6, 0.5);
      EXPECT_NEAR(after.minY(), before.minY(), 0.5);
    } else {
      EXPECT_NEAR(after.maxY(), before.maxY(), 0.5);
      EXPECT_LE(after.maxY(), c.anchor.minY());
    }
    card_.hide();
  }
}

// The flow installed at start-up owns the card over its own model: the card must go first.
TEST_F(TranslationCardTest, TheInstalledFlowEndsWithItsCardShown) {
  SentenceTranslation::start();
  auto& flow = static_cast<SentenceTranslation&>(InTextFeatures::shared());
  flow.model().setPhase(TranslationModel::Phase::result("Shown"));
  InTextFeatures::shared().orderOutTranslationPanel();
  InTextFeatures::setShared(nullptr);
  EXPECT_FALSE(InTextFeatures::shared().offersTranslation());
}

}  // namespace
}  // namespace torvik
