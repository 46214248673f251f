#include "MacApp/Home/HomePage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacApp/Views/PageContainer.h"
#include "MacApp/Views/PageRegistry.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

class QtApp final : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "home-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

class HomePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    L10n::setResourceBundle(std::filesystem::path(TORVIK_SOURCE_RESOURCES));
    PageRegistry::clearForTesting();
    HomePage::setIssuesCardFactory(nullptr);
    prefs_ = std::make_unique<Prefs>(
        Prefs::Services{.d = store_, .supportDir = folder_ / "Torvik", .channel = channel_});
  }
  void TearDown() override {
    HomePage::setIssuesCardFactory(nullptr);
    PageRegistry::clearForTesting();
    L10n::resetForTesting();
  }

  // A page shown at `width`, recording the pages it asks for.
  std::unique_ptr<HomePage> show(int width = 760) {
    auto page = std::make_unique<HomePage>(*prefs_, [this](Page p) { asked_.push_back(p); });
    page->resize(width, 900);
    page->show();
    // The window system's expose event, then the visibility check it queues.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return page;
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), std::string(Prefs::kSuiteName));
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  std::unique_ptr<Prefs> prefs_;
  std::vector<Page> asked_;
};

TEST_F(HomePageTest, ClicksSelectTheFeaturesPages) {
  const auto page = show();
  ASSERT_EQ(page->cards().size(), 6u);
  struct Case {
    size_t card;
    Page page;
    bool isNew;
  };
  const Case cases[] = {
      {0, Page::typing, true},    {1, Page::typing, true}, {2, Page::translate, true},
      {3, Page::translate, true}, {4, Page::reply, false}, {5, Page::typing, false},
  };
  const auto features = HomePage::features();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    asked_.clear();
    FeatureCard* card = page->cards()[c.card];
    EXPECT_EQ(card->title(), features[c.card].id);
    EXPECT_EQ(features[c.card].isNew, c.isNew);
    // A click on the demo or on the title is the card's.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, card->height() - 20));
    EXPECT_EQ(asked_, (std::vector<Page>{c.page, c.page}));
  }
  asked_.clear();
  QTest::mouseClick(page->styleCard(), Qt::LeftButton);
  EXPECT_EQ(asked_, std::vector<Page>{Page::style});
}

TEST_F(HomePageTest, OnlyTheFirstFourCardsAreNew) {
  const auto page = show();
  for (size_t i = 0; i < page->cards().size(); ++i) {
    const auto labels = page->cards()[i]->findChildren<QLabel*>();
    const bool badge = std::any_of(labels.begin(), labels.end(),
                                   [](QLabel* label) { return label->text() == "新"; });
    EXPECT_EQ(badge, i < 4) << i;
  }
}

TEST_F(HomePageTest, HoverPlaysTheCardsDemoFromItsStart) {
  const auto page = show();
  FeatureCard* card = page->cards()[2];
  for (FeatureCard* any : page->cards()) {
    EXPECT_TRUE(any->playSymbolShown());
    EXPECT_EQ(any->demo()->frame().mode, DemoMode::resting);
    EXPECT_FALSE(any->demo()->ticking());
  }
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QCoreApplication::sendEvent(card, &enter);
  ASSERT_TRUE(card->hoverSince().has_value());
  EXPECT_FALSE(card->playSymbolShown());
  EXPECT_EQ(card->demo()->frame().mode, DemoMode::playing);
  EXPECT_LT(card->demo()->frame().time, 0.5);
  EXPECT_TRUE(card->demo()->ticking());
  EXPECT_FALSE(page->cards()[3]->demo()->ticking());  // only the hovered card plays

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(card, &leave);
  EXPECT_FALSE(card->hoverSince().has_value());
  EXPECT_TRUE(card->playSymbolShown());
  EXPECT_EQ(card->demo()->frame().mode, DemoMode::resting);
  EXPECT_FALSE(card->demo()->ticking());

  // Hidden (another page chosen) while hovered: the demo stops drawing.
  QCoreApplication::sendEvent(card, &enter);
  page->hide();
  EXPECT_FALSE(card->demo()->ticking());
}

TEST_F(HomePageTest, ColumnsFollowTheContentWidth) {
  struct Case {
    int width;
    int columns;
  };
  for (const Case c :
       {Case{0, 1}, Case{299, 1}, Case{613, 1}, Case{614, 2}, Case{927, 2}, Case{928, 3}}) {
    EXPECT_EQ(HomePage::gridColumns(c.width), c.columns) << c.width;
  }
  // The page's margins take 56 of its width.
  const auto wide = show(760);
  EXPECT_EQ(wide->columns(), 2);
  const auto narrow = show(640);
  EXPECT_EQ(narrow->columns(), 1);
  EXPECT_EQ(narrow->cards()[1]->x(), narrow->cards()[0]->x());
}

TEST_F(HomePageTest, EveryCardShowsItsWholeDescriptionAndRowsLineUp) {
  for (const int width : {760, 640, 1100}) {
    SCOPED_TRACE(width);
    // As the snapshot mode draws it: off screen, laid out once, drawn at once.
    auto page = std::make_unique<HomePage>(*prefs_, [](Page) {});
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, 1500);
    page->show();
    QCoreApplication::sendPostedEvents();
    const auto& cards = page->cards();
    for (size_t i = 0; i < cards.size(); ++i) {
      EXPECT_GE(cards[i]->height(), cards[i]->heightForWidth(cards[i]->width())) << i;
      if (i > 0 && cards[i]->y() == cards[i - 1]->y()) {
        EXPECT_EQ(cards[i]->height(), cards[i - 1]->height()) << i;
        EXPECT_GE(cards[i]->x(), cards[i - 1]->x() + cards[i - 1]->width() + 14) << i;
      } else if (i > 0) {
        EXPECT_GE(cards[i]->y(), cards[i - 1]->y() + cards[i - 1]->height() + 14) << i;
      }
    }
  }
}

// The page never runs off its right edge, in any interface language, at the page width of the
// narrowest window and of the usual one: the French subtitle did not wrap, and widened the whole
// column past the window, cutting the right-hand cards.
TEST_F(HomePageTest, NothingRunsOffThePageInAnyLanguage) {
  for (const auto& language : L10n::supported) {
    L10n::sync(language.code);
    for (const int width : {640, 760}) {
      const auto page = show(width);
      const auto* scroll = page->findChild<QScrollArea*>();
      ASSERT_NE(scroll, nullptr);
      EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width())
          << language.code << " " << width;
    }
  }
}

TEST_F(HomePageTest, ShortcutKeysOfSymbolsAreTheSameInEveryLanguage) {
  const auto keys = [&] {
    std::vector<QString> texts;
    const auto page = show();
    for (QLabel* key : page->findChildren<QLabel*>(QStringLiteral("shortcutKey"))) {
      texts.push_back(key->text());
    }
    return texts;
  };
  L10n::sync("en");
  const auto english = keys();
  L10n::sync("ja");
  const auto japanese = keys();
  ASSERT_EQ(english.size(), 8u);
  ASSERT_EQ(japanese.size(), 8u);
  for (size_t row = 0; row < 8; ++row) {
    // Rows 2 and 3 hold words ("空格", "单按").
    EXPECT_EQ(english[row] == japanese[row], row != 1 && row != 2) << row;
  }
}

TEST_F(HomePageTest, TheSetupCardGetsTheGuideAndATimerThatRunsWhileShown) {
  QTimer* timer = nullptr;
  HomePage::setIssuesCardFactory([&](const IssuesCardContext& context, QWidget* parent) {
    timer = context.timer;
    context.openGuide();
    auto* card = new QLabel(QStringLiteral("card"), parent);
    card->setObjectName(QStringLiteral("issues"));
    return card;
  });
  auto page = std::make_unique<HomePage>(*prefs_, [this](Page p) { asked_.push_back(p); });
  ASSERT_NE(page->issuesCard(), nullptr);
  EXPECT_EQ(page->issuesCard()->objectName(), "issues");
  EXPECT_EQ(asked_, std::vector<Page>{Page::guide});
  ASSERT_EQ(timer, &page->statusTimer());
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_FALSE(timer->isActive());
  page->show();
  EXPECT_TRUE(timer->isActive());
  page->hide();
  EXPECT_FALSE(timer->isActive());
}

TEST_F(HomePageTest, InsideAPageContainerClicksChangeNothing) {
  registerHomePage();
  PageContainer container(Page::home, *prefs_);
  auto* home = qobject_cast<HomePage*>(container.view());
  ASSERT_NE(home, nullptr);
  container.resize(760, 900);
  container.show();
  for (FeatureCard* card : home->cards()) card->click();
  home->styleCard()->click();
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(channel_->posted.size() <= 1u);  // the model's own "status" at start, nothing else
}

}  // namespace
}  // namespace torvik
