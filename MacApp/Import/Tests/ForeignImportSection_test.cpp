#include "MacApp/Import/ForeignImportSection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Source = ForeignIMESource;

QApplication& application() {
  static int argc = 1;
  static char name[] = "import-test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

ImportedWord word(std::string text, std::vector<std::string> syllables) {
  return {std::move(text), std::move(syllables), 2, 1'700'000'000};
}

class ForeignImportSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
    AppChannel::setShared(channel_);
    loop_.installAsMainQueue();
    prefs_ = std::make_unique<Prefs>(
        Prefs::Services{.d = std::make_shared<platform::SettingsStore>(
                            support_.path(), std::string(Prefs::kSuiteName)),
                        .supportDir = support_ / "Torvik",
                        .channel = channel_,
                        .desktop = std::make_shared<DesktopStatus>()});
    model_ = ForeignImportModel::make({
        .scan =
            [this](const std::filesystem::path&) {
              ++scans_;
              return nextScan_;
            },
        .handOff = [](std::span<const ImportedWord>) { return true; },
        .count = [](std::string_view) {},
        .background = background_.get(),
        .main = main_.get(),
    });
  }
  void TearDown() override { AppChannel::setShared(nullptr); }

  std::unique_ptr<ForeignImportSection> section(bool inGuide) {
    auto view = std::make_unique<ForeignImportSection>(*prefs_, inGuide, model_, "/copied");
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    return view;
  }
  // The texts of the visible buttons (enabled or not) and switches, and of the labels.
  static std::vector<std::string> buttons(QWidget& view, bool enabledOnly = false) {
    std::vector<std::string> out;
    for (auto* button : view.findChildren<QAbstractButton*>()) {
      if (button->isVisible() && (!enabledOnly || button->isEnabled())) {
        out.push_back(button->text().toStdString());
      }
    }
    return out;
  }
  static bool showsText(QWidget& view, const std::string& text) {
    for (auto* label : view.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().toStdString() == text) return true;
    }
    return false;
  }
  void settle() {
    loop_.runUntilIdle();
    // Widgets added to a shown layout are shown, and replaced ones deleted, by posted events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  platform::ManualRunLoop loop_;
  std::unique_ptr<platform::DispatchQueue> background_ = loop_.makeQueue("scan");
  std::unique_ptr<platform::DispatchQueue> main_ = loop_.makeQueue("main");
  std::shared_ptr<testing::RecordingChannel> channel_ =
      std::make_shared<testing::RecordingChannel>();
  test::TempFolder support_;
  std::unique_ptr<Prefs> prefs_;
  std::shared_ptr<ForeignImportModel> model_;
  ForeignImportBridge::ScanResult nextScan_;
  int scans_ = 0;
};

TEST_F(ForeignImportSectionTest, TheSettingsSectionWaitsForTheButtonAndShowsEachState) {
  auto view = section(false);
  settle();
  EXPECT_EQ(scans_, 0);
  EXPECT_EQ(buttons(*view), (std::vector<std::string>{"查找本机的输入法", "选择文件夹…"}));

  nextScan_ = {};
  model_->scan("/copied");
  settle();
  EXPECT_TRUE(showsText(*view, "没找到可以导入的输入法记忆"));
  EXPECT_EQ(buttons(*view), (std::vector<std::string>{"重新查找", "选择文件夹…"}));

  nextScan_ = {{Source::weType, {word("你好", {"ni", "hao"}), word("中国", {"zhong", "guo"})}},
               {Source::applePinyin, {word("你好", {"ni", "hao"})}}};
  model_->scan("/copied");
  settle();
  EXPECT_EQ(
      buttons(*view, true),
      (std::vector<std::string>{"微信输入法：2 个词", "系统简体拼音：1 个词", "导入 2 个词"}));
  for (auto* toggle : view->findChildren<QCheckBox*>()) toggle->setChecked(false);
  settle();
  EXPECT_EQ(buttons(*view, true),
            (std::vector<std::string>{"微信输入法：2 个词", "系统简体拼音：1 个词"}));
}

TEST_F(ForeignImportSectionTest, TheGuideScansOnceWhenShownAndTheAnswerReachesTheNote) {
  nextScan_ = {{Source::applePinyin, {word("你好", {"ni", "hao"})}}};
  const size_t observers = channel_->observerCount();
  auto view = section(true);
  view->hide();
  view->show();
  settle();
  EXPECT_EQ(scans_, 1);
  for (auto* button : view->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("导入 1 个词")) button->click();
  }
  settle();
  EXPECT_TRUE(model_->state().importing);
  channel_->deliverEvent("wordsImported", "1|0");
  settle();
  EXPECT_TRUE(showsText(*view, "已导入：新增 1 个，加强 0 个"));
  view->hide();
  EXPECT_EQ(channel_->observerCount(), observers);
}

}  // namespace
}  // namespace torvik
