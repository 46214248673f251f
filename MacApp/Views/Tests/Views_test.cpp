#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacApp/Views/Brand.h"
#include "MacApp/Views/LocalizedRoot.h"
#include "MacApp/Views/Page.h"
#include "MacApp/Views/PageContainer.h"
#include "MacApp/Views/RootView.h"
#include "MacApp/Views/Symbols.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

// The test program's one QApplication, made before the first test and gone after the last.
class QtApp final : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[11] = "views-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

std::filesystem::path resources() { return TORVIK_SOURCE_RESOURCES; }

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-Hans"});
    L10n::setResourceBundle(resources());
    PageRegistry::clearForTesting();
  }
  void TearDown() override {
    PageRegistry::clearForTesting();
    L10n::resetForTesting();
  }

  std::unique_ptr<Prefs> make() {
    return std::make_unique<Prefs>(
        Prefs::Services{.d = store_, .supportDir = folder_ / "Torvik", .channel = channel_});
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> store_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), std::string(Prefs::kSuiteName));
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
};

TEST_F(ViewsTest, PagesAreNamedByTheirExactRawValue) {
  for (const Page page : kAllPages) {
    EXPECT_EQ(pageFromRawValue(pageId(page)), page) << pageId(page);
  }
  for (const std::string_view other : {"Translate", "settings", "", "home "}) {
    EXPECT_EQ(pageFromRawValue(other), std::nullopt) << other;
  }
  EXPECT_EQ(pageId(kAllPages.front()), "home");
  EXPECT_EQ(pageId(kAllPages.back()), "about");
}

TEST_F(ViewsTest, APageWithoutAFactoryShowsItsPlaceholder) {
  const auto prefs = make();
  PageContainer empty(Page::account, *prefs);
  EXPECT_EQ(empty.view()->objectName(), "placeholder");

  Page asked = Page::home;
  PageRegistry::add(Page::home, [&](const PageContext& context, QWidget* parent) {
    context.go(Page::typing);  // inside a container this changes nothing
    asked = Page::about;
    auto* label = new QLabel(QStringLiteral("home"), parent);
    label->setObjectName(QStringLiteral("made"));
    return label;
  });
  PageContainer home(Page::home, *prefs);
  EXPECT_EQ(home.view()->objectName(), "made");
  EXPECT_EQ(asked, Page::about);
}

TEST_F(ViewsTest, LocalizedRootMakesItsContentAgainInTheNewLanguage) {
  int made = 0;
  LocalizedRoot root([&](QWidget* parent) {
    ++made;
    return new QLabel(QString::fromStdString(L("首页")), parent);
  });
  auto* first = root.content();
  EXPECT_EQ(static_cast<QLabel*>(first)->text().toStdString(), "首页");
  L10n::sync("en");
  loop_.runUntilIdle();
  EXPECT_EQ(made, 2);
  EXPECT_NE(root.content(), first);
  EXPECT_EQ(static_cast<QLabel*>(root.content())->text().toStdString(), L("首页"));
  EXPECT_NE(L("首页"), "首页");
  EXPECT_EQ(root.code(), "en");
  L10n::sync("en");  // no change: nothing made
  loop_.runUntilIdle();
  EXPECT_EQ(made, 2);
}

TEST_F(ViewsTest, RootViewTakesAPageRequestThatNamesAPage) {
  const auto prefs = make();
  RootView root(*prefs);
  EXPECT_EQ(root.page(), Page::home);
  struct Case {
    std::string request;
    Page expected;
    bool cleared;
  };
  const Case cases[] = {
      {"translate", Page::translate, true},
      {"Translate", Page::translate, false},
      {"settings", Page::translate, false},
      {"phrases", Page::phrases, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    prefs->update([&](Prefs::State& state) { state.openPage = c.request; });
    EXPECT_EQ(root.page(), c.expected);
    EXPECT_EQ(root.sidebar()->currentRow(), static_cast<int>(c.expected));
    EXPECT_EQ(prefs->state().openPage.has_value(), !c.cleared);
  }
  // Stored by another program while the app was in the background.
  ASSERT_TRUE(store_->setString("app.openPage", "style"));
  channel_->posted.clear();
  root.becameActive();
  EXPECT_EQ(root.page(), Page::style);
  EXPECT_EQ(channel_->commandNames(), std::vector<std::string>{"status"});
}

TEST_F(ViewsTest, SidebarFollowsTheInterfaceLanguage) {
  const auto prefs = make();
  RootView root(*prefs);
  ASSERT_EQ(root.sidebar()->count(), static_cast<int>(kAllPages.size()));
  EXPECT_EQ(root.sidebar()->item(2)->text().toStdString(), "打字");
  root.select(Page::reply);
  L10n::sync("en");
  loop_.runUntilIdle();
  EXPECT_EQ(root.sidebar()->item(2)->text().toStdString(), L("打字"));
  EXPECT_NE(L("打字"), "打字");
  EXPECT_EQ(root.sidebar()->currentRow(), static_cast<int>(Page::reply));  // kept
  root.sidebar()->setCurrentRow(static_cast<int>(Page::about));
  EXPECT_EQ(root.page(), Page::about);
}

TEST_F(ViewsTest, TheSidebarIsWideEnoughForEveryTitleInEachLanguage) {
  const auto prefs = make();
  RootView root(*prefs);
  root.resize(900, 600);
  root.show();
  for (const char* code : {"zh-Hans", "en", "fr", "es", "ja"}) {
    SCOPED_TRACE(code);
    L10n::sync(code);
    loop_.runUntilIdle();
    QListWidget* list = root.sidebar();
    ASSERT_NE(list, nullptr);
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
      const QString title = list->item(i)->text();
      EXPECT_LE(metrics.horizontalAdvance(title) + list->iconSize().width() + 18,
                list->viewport()->width())
          << title.toStdString();
    }
    EXPECT_GE(list->parentWidget()->width(), 180);
  }
  L10n::sync("zh-Hans");
  loop_.runUntilIdle();
}

// The contrast ratio of two colours as the web's accessibility guidelines define it.
double contrast(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A prominent button is filled with the accent colour itself, its text white; disabled it is
// grey. The desktop's style drew the palette's accent lightened to #4ECF96 (white text on it at
// about 2:1) and a disabled one in a paler green that looked as pressable.
TEST_F(ViewsTest, ProminentButtonsShowTheAccentAndLookDisabledWhenDisabled) {
  QPushButton button(QStringLiteral("导入 3 个词"));
  button.setFont(brandFont(11));
  makeProminent(&button);
  button.resize(button.sizeHint());
  struct Drawn {
    QColor fill;
    QColor lightest;
    QColor darkest;
  };
  const auto draw = [&] {
    const QImage image = button.grab().toImage();
    Drawn drawn{.fill = image.pixelColor(4, image.height() / 2),
                .lightest = Qt::black,
                .darkest = Qt::white};
    for (int y = 2; y < image.height() - 2; ++y) {
      for (int x = 2; x < image.width() - 2; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.lightness() > drawn.lightest.lightness()) drawn.lightest = c;
        if (c.lightness() < drawn.darkest.lightness()) drawn.darkest = c;
      }
    }
    return drawn;
  };
  const QColor accent = brand();
  const Drawn enabled = draw();
  EXPECT_LE(std::abs(enabled.fill.red() - accent.red()), 1) << enabled.fill.name().toStdString();
  EXPECT_LE(std::abs(enabled.fill.green() - accent.green()), 1);
  EXPECT_LE(std::abs(enabled.fill.blue() - accent.blue()), 1);
  EXPECT_GE(enabled.lightest.lightness(), 250) << enabled.lightest.name().toStdString();
  EXPECT_GE(contrast(enabled.fill, enabled.lightest), 3.0);

  button.setEnabled(false);
  const Drawn disabled = draw();
  EXPECT_LT(disabled.fill.hsvSaturationF(), 0.1) << disabled.fill.name().toStdString();
  EXPECT_GT(std::abs(disabled.fill.lightness() - accent.lightness()), 40);
  // Its text is greyed too, not white on grey.
  EXPECT_LT(disabled.darkest.lightness(), disabled.fill.lightness() - 40);
}

}  // namespace
}  // namespace torvik
