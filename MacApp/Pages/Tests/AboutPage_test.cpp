// The about page: what it shows of the update controller and the word-pack check, and the
// settings its controls store.

#include "MacApp/Pages/AboutPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "MacApp/Pages/Tests/TestApplication.h"
#include "MacApp/Settings/Testing/PrefsHarness.h"

namespace torvik {
namespace {

class AboutPageTest : public ::testing::Test {
 protected:
  AboutPageTest() { h_.channel->posted.clear(); }

  std::filesystem::path support() const { return h_.prefs->supportDir(); }
  void installPack(std::string_view header) {
    std::filesystem::create_directories(support() / "CloudLexicon");
    std::ofstream(support() / "CloudLexicon" / "words.tsv") << header << "\n你好\tnihao\t1\n";
  }

  QApplication& app_ = test::application();
  testing::PrefsHarness h_;
  Prefs& prefs_ = *h_.prefs;
  platform::SettingsStore& store_ = h_.prefs->d();
  std::shared_ptr<testing::RecordingChannel>& channel_ = h_.channel;
};

TEST_F(AboutPageTest, WordPackVersionReadsAsADateANumberOrTheInstallersOwn) {
  struct Case {
    const char* header;
    std::string shown;
  };
  const Case cases[] = {
      {"#zefra-lexicon\t1\t202612190830", "2026-12-19 08:30"},
      {"#zefra-lexicon\t1\t42", "42"},
      {"#zefra-lexicon\t1\t0", "安装包自带的"},
      {"not a pack", "安装包自带的"},
  };
  EXPECT_EQ(AboutPage::lexiconVersion(support()), "安装包自带的") << "no pack at all";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    installPack(c.header);
    EXPECT_EQ(AboutPage::lexiconVersion(support()), c.shown);
    AboutPage page(prefs_);
    EXPECT_EQ(page.lexiconVersionLabel()->text().toStdString(), c.shown);
  }
}

TEST_F(AboutPageTest, ButtonsAndNotesFollowTheChecks) {
  AboutPage page(prefs_);
  page.show();
  EXPECT_TRUE(page.checkUpdateButton()->isEnabled());
  EXPECT_FALSE(page.updateButton()->isVisible());
  EXPECT_FALSE(page.updateNote()->isVisible());

  prefs_.update([](Prefs::State& s) { s.checkingUpdate = true; });
  EXPECT_FALSE(page.checkUpdateButton()->isEnabled());
  prefs_.update([](Prefs::State& s) {
    s.checkingUpdate = false;
    s.updateNote = "已经是最新版本";
  });
  EXPECT_TRUE(page.checkUpdateButton()->isEnabled());
  EXPECT_TRUE(page.updateNote()->isVisible());
  EXPECT_EQ(page.updateNote()->text(), QStringLiteral("已经是最新版本"));

  // A release on offer: the button to it, and no note even though one is stored.
  prefs_.update([](Prefs::State& s) {
    s.update = UpdateCheck::Release{.version = "2.1", .build = 2026121900};
  });
  EXPECT_TRUE(page.updateButton()->isVisible());
  EXPECT_EQ(page.updateButton()->text(), QStringLiteral("更新到 2.1"));
  EXPECT_FALSE(page.updateNote()->isVisible());
  page.updateButton()->click();
  EXPECT_TRUE(prefs_.state().showUpdate);

  // The word-pack check asks the input method and cannot be asked again until it answers.
  page.checkLexiconButton()->click();
  EXPECT_EQ(channel_->commandNames().back(), "checkLexicon");
  EXPECT_FALSE(page.checkLexiconButton()->isEnabled());
  channel_->deliverEvent("lexiconChecked", "词库已更新");
  EXPECT_TRUE(page.checkLexiconButton()->isEnabled());
}

TEST_F(AboutPageTest, ControlsStoreTheirSettingsAndTellTheInputMethod) {
  AboutPage page(prefs_);
  const auto toggle = [&](const char* title) -> QCheckBox* {
    for (auto* box : page.findChildren<QCheckBox*>()) {
      if (box->text() == QString::fromUtf8(title)) return box;
    }
    ADD_FAILURE() << title;
    return nullptr;
  };
  toggle("匿名使用统计")->click();
  EXPECT_EQ(store_.object("analyticsEnabled"), platform::SettingValue(false));
  toggle("自动更新词库")->click();
  EXPECT_EQ(store_.object("cloudLexicon.auto"), platform::SettingValue(false));
  EXPECT_TRUE(page.checkLexiconButton()->isEnabled()) << "a check may still be asked for";
  EXPECT_EQ(channel_->commandNames(),
            (std::vector<std::string>{"settingsChanged", "settingsChanged"}));

  auto* menu = page.findChild<QComboBox*>();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->count(), 8);
  EXPECT_EQ(menu->itemText(0), QStringLiteral("跟随系统"));
  EXPECT_EQ(menu->itemText(3), QStringLiteral("English"));
  emit menu->activated(3);
  EXPECT_EQ(store_.object("uiLanguage"), platform::SettingValue(std::string("en")));
  emit menu->activated(0);
  EXPECT_EQ(store_.object("uiLanguage"), platform::SettingValue(std::string()));
}

}  // namespace
}  // namespace torvik
