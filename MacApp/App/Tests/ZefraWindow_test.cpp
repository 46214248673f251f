// The setup guide in the main window: over the whole window at the first start or with
// "--guide", and as the sidebar page; leaving either through its buttons records that it was done.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/App/ZefraApp.h"
#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Guide/GuideView.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacApp/Views/RootView.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

void click(QWidget& root, const QString& title) {
  for (auto* button : root.findChildren<QPushButton*>()) {
    if (button->text() == title && button->isVisibleTo(&root)) {
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << title.toStdString();
}

TEST(GuidePages, TheGuideOpensAtLaunchUntilDoneOrWhenAskedFor) {
  test::TempFolder folder;
  platform::SettingsStore store(folder.path(), "app");
  struct Case {
    bool done;
    bool argument;
    bool shown;
  };
  const Case cases[] = {
      {false, false, true}, {false, true, true}, {true, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.done << c.argument);
    if (c.done) {
      GuidePages::markDone(store);
    } else {
      static_cast<void>(store.remove(GuidePages::kDoneKey));
    }
    EXPECT_EQ(GuidePages::showAtLaunch(store, c.argument), c.shown);
  }
}

class ZefraWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    GuidePages::registerGuidePage();
    prefs_ = std::make_unique<Prefs>(
        Prefs::Services{.d = std::make_shared<platform::SettingsStore>(
                            folder_.path(), std::string(Prefs::kSuiteName)),
                        .supportDir = folder_ / "Torvik",
                        .channel = std::make_shared<testing::RecordingChannel>()});
  }
  void TearDown() override {
    PageRegistry::clearForTesting();
    L10n::resetForTesting();
  }
  static bool done() {
    return platform::SettingsStore::shared(GuidePages::kAppSuiteName)
        ->boolean(GuidePages::kDoneKey);
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::unique_ptr<Prefs> prefs_;
};

// At its smallest the window leaves every page the width the pages are laid out to fit, whatever
// the interface language's sidebar takes, also after a switch of language while it is open: in
// French the sidebar's longer titles took 80 points from the page and cut the reply page.
TEST_F(ZefraWindowTest, TheSmallestWindowLeavesThePageItsWidthInEveryLanguage) {
  ZefraWindow window(*prefs_, /*showGuide=*/false);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  const int pageWidth = ZefraApp::kMinimumWidth - RootView::kIdealSidebarWidth;
  for (const auto& language : L10n::supported) {
    L10n::sync(language.code);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.minimumWidth() - window.root()->sidebarWidth(), pageWidth) << language.code;
    EXPECT_GE(window.root()->sidebarWidth(), RootView::kIdealSidebarWidth) << language.code;
    // The guide, as a page, fits it.
    window.resize(window.minimumSize());
    window.root()->select(Page::guide);
    QCoreApplication::processEvents();
    QWidget* guide = window.root()->pageView();
    ASSERT_NE(guide, nullptr);
    EXPECT_LE(guide->minimumSizeHint().width(), guide->width()) << language.code;
  }
}

TEST_F(ZefraWindowTest, TheGuideCoversTheWindowUntilTheUserLeavesIt) {
  ZefraWindow window(*prefs_, /*showGuide=*/true);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  ASSERT_EQ(window.findChildren<GuideView*>().size(), 1);
  EXPECT_FALSE(window.root()->isVisible());
  EXPECT_FALSE(done());

  click(window, QStringLiteral("以后再说"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.root()->isVisible());
  EXPECT_EQ(window.findChildren<GuideView*>().size(), 0);
  EXPECT_TRUE(done());
}

TEST_F(ZefraWindowTest, EscapePutsTheGuideAwayUntilTheNextStart) {
  ZefraWindow window(*prefs_, /*showGuide=*/true);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  ASSERT_EQ(window.findChildren<GuideView*>().size(), 1);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window.findChild<GuideView*>(), &press);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.findChildren<GuideView*>().size(), 0);
  EXPECT_TRUE(window.root()->isVisible());
  EXPECT_FALSE(done());
}

TEST_F(ZefraWindowTest, AGuideHandedOverByALaterLaunchCoversTheWindowAlreadyMade) {
  GuidePages::markDone(*platform::SettingsStore::shared(GuidePages::kAppSuiteName));
  std::unique_ptr<ZefraWindow> window;
  ZefraApp::showMainWindow(window, *prefs_, false);
  ASSERT_NE(window, nullptr);
  ZefraWindow* const made = window.get();
  EXPECT_EQ(made->findChildren<GuideView*>().size(), 0) << "done before: no guide at launch";

  const std::vector<std::string> later = {"Zefra", "--guide"};
  ZefraApp::showMainWindow(window, *prefs_, ZefraApp::plan(later).guide);
  EXPECT_EQ(window.get(), made) << "the window already made is the one shown";
  EXPECT_EQ(made->findChildren<GuideView*>().size(), 1);
  EXPECT_TRUE(made->findChild<GuideView*>()->isVisible());
  EXPECT_FALSE(made->root()->isVisible());

  // Asked again while it shows: still the one guide, and a plain launch leaves it there.
  ZefraApp::showMainWindow(window, *prefs_, true);
  ZefraApp::showMainWindow(window, *prefs_, false);
  EXPECT_EQ(made->findChildren<GuideView*>().size(), 1);

  click(*made, QStringLiteral("以后再说"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(made->showsGuide());
  EXPECT_TRUE(made->root()->isVisible());
  ZefraApp::showMainWindow(window, *prefs_, false);
  EXPECT_FALSE(made->showsGuide());
}

TEST_F(ZefraWindowTest, TheGuidePageGoesHomeAndRecordsThatItWasDone) {
  static_cast<void>(
      platform::SettingsStore::shared(GuidePages::kAppSuiteName)->remove(GuidePages::kDoneKey));
  ZefraWindow window(*prefs_);
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.show();
  EXPECT_EQ(window.findChildren<GuideView*>().size(), 0) << "not asked for: no guide";
  window.root()->select(Page::guide);
  ASSERT_NE(window.root()->pageView()->findChild<GuideView*>(), nullptr);
  click(*window.root()->pageView(), QStringLiteral("以后再说"));
  EXPECT_EQ(window.root()->page(), Page::home);
  EXPECT_TRUE(done());
}

}  // namespace
}  // namespace torvik
