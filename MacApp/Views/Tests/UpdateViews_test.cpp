// What the update sheet and banner show at each state of the update controller, and the sheet's
// window, which a running job keeps open.

#include "MacApp/Views/UpdateViews.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "Foundation/ManualRunLoop.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/Settings/Testing/RecordingChannel.h"
#include "MacApp/Views/RootView.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Stage = Updater::Stage;

UpdateCheck::Release release(bool mandatory = false, int64_t size = 250000000,
                             std::string notes = "\n\n· 更快\n· 更稳") {
  return {.version = "1.0.1",
          .build = 2026101021,
          .notes = std::move(notes),
          .url = "https://example.invalid/x.pkg",
          .size = size,
          .mandatory = mandatory};
}

class UpdateViewsTest : public ::testing::Test {
 protected:
  // The program's one QApplication is made by the views test's environment.
  void SetUp() override {
    loop_.installAsMainQueue();
    L10n::resetForTesting();
    L10n::setLanguage("zh-Hans");
  }
  void TearDown() override { L10n::resetForTesting(); }

  platform::ManualRunLoop loop_;
};

TEST_F(UpdateViewsTest, TitleProgressSizeAndButtonsFollowTheState) {
  struct Case {
    const char* what;
    Prefs::State state;
    std::string title;
    std::string progress;
    std::string size;
    std::vector<std::string> buttons;
  };
  const auto with = [](std::function<void(Prefs::State&)> change) {
    Prefs::State state;
    change(state);
    return state;
  };
  const std::vector<Case> cases = {
      {"checking", with([](auto& s) { s.checkingUpdate = true; }), "正在检查更新…", "", "", {"好"}},
      {"check failed",
       with([](auto& s) { s.updateNote = "检查失败，请看看网络"; }),
       "检查失败，请看看网络",
       "",
       "",
       {"好"}},
      {"nothing to say", {}, "已经是最新版本", "", "", {"好"}},
      {"offered",
       with([](auto& s) { s.update = release(); }),
       "Zefra 有新版本 1.0.1",
       "",
       "安装包 250 MB，装完输入法会自动重启",
       {"稍后", "立即更新"}},
      {"mandatory, with a note",
       with([](auto& s) {
         s.update = release(true);
         s.updateNote = "已经是最新版本";
       }),
       "需要更新到 1.0.1 才能继续使用",
       "",
       "安装包 250 MB，装完输入法会自动重启",
       {"稍后", "立即更新"}},
      {"no size given",
       with([](auto& s) { s.update = release(false, 0); }),
       "Zefra 有新版本 1.0.1",
       "",
       "",
       {"稍后", "立即更新"}},
      {"starting",
       with([](auto& s) {
         s.update = release();
         s.updateStage = Stage::downloading(0);
       }),
       "Zefra 有新版本 1.0.1",
       "正在下载… 0%",
       "",
       {}},
      {"almost downloaded",
       with([](auto& s) {
         s.update = release();
         s.updateStage = Stage::downloading(0.999);
       }),
       "Zefra 有新版本 1.0.1",
       "正在下载… 99%",
       "",
       {}},
      {"verifying",
       with([](auto& s) {
         s.update = release();
         s.updateStage = Stage::verifying();
       }),
       "Zefra 有新版本 1.0.1",
       "正在检查安装包…",
       "",
       {}},
      {"installing",
       with([](auto& s) {
         s.update = release();
         s.updateStage = Stage::installing();
       }),
       "Zefra 有新版本 1.0.1",
       "正在安装，装完这个窗口会自动重新打开…",
       "",
       {}},
      {"failed",
       with([](auto& s) {
         s.update = release();
         s.updateStage = Stage::failed("安装包的签名不对，已取消更新");
       }),
       "Zefra 有新版本 1.0.1",
       "",
       "",
       {"稍后", "重试"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UpdateText::title(c.state), c.title);
    EXPECT_EQ(UpdateText::progressLine(c.state.updateStage), c.progress);
    EXPECT_EQ(UpdateText::sizeLine(c.state), c.size);
    EXPECT_EQ(UpdateText::buttons(c.state), c.buttons);
  }
}

TEST_F(UpdateViewsTest, NotesBannerLinesAndSizes) {
  EXPECT_EQ(UpdateText::notes(release(false, 1, "")), "修复了一些问题，体验更稳定。");
  EXPECT_EQ(UpdateText::bannerTitle(release()), "有新版本 1.0.1");
  EXPECT_EQ(UpdateText::bannerTitle(release(true)), "需要更新到 1.0.1");
  struct Line {
    std::string notes, first;
  };
  // Notes are written on every kind of system: any line break ends the first line.
  for (const Line& l :
       {Line{"\n\n· 更快\n· 更稳", "· 更快"}, Line{"\r\n\r\n· 更快\r\n· 更稳", "· 更快"},
        Line{"a\rb", "a"}, Line{"a\u2028b", "a"}, Line{"\u2029\u0085a\vb", "a"}, Line{"", ""},
        Line{"\n\n", ""}, Line{"只有一行", "只有一行"}}) {
    EXPECT_EQ(UpdateText::bannerDetail(release(false, 1, l.notes)), l.first) << l.notes;
  }
  struct Size {
    int64_t bytes;
    std::string text;
  };
  for (const Size& s :
       {Size{999, "999 字节"}, Size{1000, "1 KB"}, Size{250000000, "250 MB"},
        Size{1500000000, "1.5 GB"}, Size{12000000, "12 MB"}, Size{999999999, "1 GB"}}) {
    EXPECT_EQ(UpdateText::byteCount(s.bytes), s.text) << s.bytes;
  }
}

TEST_F(UpdateViewsTest, RootViewPresentsTheSheetThatARunningJobKeepsOpen) {
  test::TempFolder folder;
  auto store = std::make_shared<platform::SettingsStore>(folder.path(), "suite");
  Prefs prefs({.d = store,
               .supportDir = folder / "Torvik",
               .channel = std::make_shared<testing::RecordingChannel>()});
  RootView root(prefs);
  root.show();
  QApplication::processEvents();
  EXPECT_EQ(root.updateSheet(), nullptr);

  prefs.update([](Prefs::State& s) {
    s.update = release();
    s.showUpdate = true;
    s.updateStage = Stage::downloading(0.3);
  });
  QApplication::processEvents();
  auto* sheet = root.updateSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  // No buttons while downloading; Escape (reject) is refused.
  EXPECT_TRUE(sheet->findChildren<QPushButton*>().isEmpty());
  sheet->reject();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(prefs.state().showUpdate);

  prefs.update([](Prefs::State& s) { s.updateStage = Stage::failed("下载失败：网络连接已中断"); });
  QApplication::processEvents();
  QStringList shown;
  for (auto* label : sheet->findChildren<QLabel*>()) {
    if (label->isVisibleTo(sheet)) shown << label->text();
  }
  EXPECT_TRUE(shown.contains(QStringLiteral("下载失败：网络连接已中断")))
      << shown.join("|").toStdString();
  // A failed job still holds its stage: Escape leaves the sheet up.
  sheet->reject();
  EXPECT_TRUE(sheet->isVisible());
  // "稍后" closes it and clears the flag.
  QPushButton* later = nullptr;
  for (auto* button : sheet->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("稍后") && button->isVisibleTo(sheet)) later = button;
  }
  ASSERT_NE(later, nullptr);
  later->click();
  QApplication::processEvents();
  EXPECT_FALSE(prefs.state().showUpdate);
  EXPECT_EQ(root.updateSheet(), nullptr);

  // With no stage (a check's outcome), Escape closes it and clears the flag.
  prefs.update([](Prefs::State& s) {
    s.update.reset();
    s.updateStage.reset();
    s.showUpdate = true;
  });
  QApplication::processEvents();
  ASSERT_NE(root.updateSheet(), nullptr);
  root.updateSheet()->reject();
  EXPECT_FALSE(prefs.state().showUpdate);
}

}  // namespace
}  // namespace torvik
