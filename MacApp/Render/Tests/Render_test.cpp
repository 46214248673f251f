// `Zefra --render DIR` as a user of the mode runs it: one PNG per page in each interface
// language, checked by size and sampled pixels.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <map>

#include "MacApp/Render/SnapshotRender.h"
#include "MacApp/Views/Page.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

int render(const fs::path& folder, const fs::path& home, const QString& language) {
  QProcess zefra;
  auto environment = QProcessEnvironment::systemEnvironment();
  // A machine without a desktop: the mode must find a way to draw by itself.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    environment.remove(QString::fromLatin1(name));
  }
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home / "data"));
  // No session bus: the snapshot needs none and must not start one.
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  zefra.setProcessEnvironment(environment);
  zefra.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  zefra.start(QStringLiteral(TORVIK_ZEFRA_PROGRAM),
              {QStringLiteral("--render"), QString::fromStdString(folder), QStringLiteral("--lang"),
               language});
  if (!zefra.waitForFinished(60000)) return -1;
  return zefra.exitStatus() == QProcess::NormalExit ? zefra.exitCode() : -1;
}

// Whether some pixel of `area` is much darker than the background: text was drawn there.
bool hasInk(const QImage& image, const QRect& area) {
  const int background = qGray(image.pixel(image.width() - 5, image.height() - 5));
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (background - qGray(image.pixel(x, y)) > 100) return true;
    }
  }
  return false;
}

constexpr const char* kDemos[] = {"cmd", "suggest", "select", "shot", "reply", "typing"};

// Pixels of `area` close to the app's accent colour.
int accentPixels(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - 33) < 20 && std::abs(qGreen(p) - 168) < 20 &&
          std::abs(qBlue(p) - 110) < 20) {
        ++n;
      }
    }
  }
  return n;
}

TEST(SnapshotRender, EachDemoAsAStripOfItsFiveMoments) {
  test::TempFolder folder;
  const fs::path out = folder / "out";
  ASSERT_EQ(render(out, folder.path(), QStringLiteral("zh-Hans")), 0);
  constexpr int kFrame = 300, kGap = 8, kMargin = 8;
  for (const char* key : kDemos) {
    SCOPED_TRACE(key);
    QImage strip(QString::fromStdString(out / (std::string("demo_") + key + ".png")));
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(strip.width(), 2 * kMargin + 5 * kFrame + 4 * kGap);
    // Each moment shows something else: the demos move between 0.9 and 3.6 s.
    const int stageTop = strip.height() - kMargin - 150;
    const auto column = [&](int i) {
      return strip.copy(kMargin + i * (kFrame + kGap), stageTop, kFrame, 150);
    };
    EXPECT_NE(column(0), column(3));
  }
  // The ⌘ demo at 2.7 s (third frame) has its key pressed; at 3.6 s (fourth) no longer.
  QImage cmd(QString::fromStdString(out / "demo_cmd.png"));
  const int stageTop = cmd.height() - kMargin - 150;
  const auto keyArea = [&](int i) {
    return QRect(kMargin + i * (kFrame + kGap) + kFrame / 2, stageTop + 100, kFrame / 2, 50);
  };
  EXPECT_GT(accentPixels(cmd, keyArea(2)), 300);
  EXPECT_EQ(accentPixels(cmd, keyArea(3)), 0);
}

TEST(SnapshotRender, EveryPageInEveryInterfaceLanguage) {
  test::TempFolder folder;
  std::map<std::string, std::map<std::string, QImage>> pictures;  // language → page → picture
  for (const char* language : {"zh-Hans", "zh-Hant", "en", "ja", "ko", "es", "fr"}) {
    SCOPED_TRACE(language);
    const fs::path out = folder / "out" / language / "deep";  // made with its parents
    ASSERT_EQ(render(out, folder.path(), QString::fromLatin1(language)), 0);
    for (const Page page : kAllPages) {
      const std::string name(pageId(page));
      SCOPED_TRACE(name);
      QImage image(QString::fromStdString(out / (name + ".png")));
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width(), SnapshotRender::kPageWidth);
      EXPECT_EQ(image.height(),
                page == Page::home ? SnapshotRender::kHomeHeight : SnapshotRender::kPageHeight);
      // An opaque window background, and the page's title drawn in its top-left corner.
      EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() - 2)), 255);
      EXPECT_TRUE(hasInk(image, QRect(16, 16, 300, 60)));
      // The long pages reach the foot of the picture; the others end well above it.
      const bool runsPastTheFoot = page == Page::home || page == Page::typing ||
                                   page == Page::reply || page == Page::translate;
      // The about page ends near the foot, past it in the longer languages.
      if (page != Page::about) {
        EXPECT_EQ(hasInk(image, QRect(16, image.height() - 200, 700, 180)), runsPastTheFoot);
      }
      pictures[language][name] = image;
    }
    // The guide's still images: the enable step of a new user, then every step.
    for (const char* name :
         {"guide1_add", "guide0", "guide1", "guide2", "guide3", "guide4", "guide5", "guide6"}) {
      SCOPED_TRACE(name);
      QImage image(QString::fromStdString(out / (std::string(name) + ".png")));
      EXPECT_EQ(image.size(), QSize(640, 520));
      EXPECT_TRUE(hasInk(image, QRect(40, 0, 560, 48))) << "the step strip";
    }
    // The word import section, on the typing page and in the guide, with its title drawn.
    for (const auto& [name, size] : {std::pair{"import_section", QSize(760, 400)},
                                     std::pair{"import_guide", QSize(640, 520)}}) {
      SCOPED_TRACE(name);
      QImage image(QString::fromStdString(out / (std::string(name) + ".png")));
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), size);
      EXPECT_TRUE(hasInk(image, QRect(0, 0, 300, 60)));
      pictures[language][name] = image;
    }
    // The update sheet at its three stages (the sheet's width, its title drawn), and the banner.
    for (const char* name : {"update", "update_downloading", "update_failed"}) {
      SCOPED_TRACE(name);
      QImage image(QString::fromStdString(out / (std::string(name) + ".png")));
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width(), 460);
      EXPECT_TRUE(hasInk(image, QRect(96, 24, 300, 30)));
      pictures[language][name] = image;
    }
    const QImage downloading(QString::fromStdString(out / "update_downloading.png"));
    const QImage offered(QString::fromStdString(out / "update.png"));
    // The progress bar in the accent colour while downloading, none before.
    const QRect bar(24, downloading.height() - 70, 180, 40);
    EXPECT_GT(accentPixels(downloading, bar), 100);
    EXPECT_EQ(accentPixels(offered, bar.translated(0, offered.height() - downloading.height())), 0);
    const QImage banner(QString::fromStdString(out / "update_banner.png"));
    EXPECT_EQ(banner.width(), 700);
    EXPECT_TRUE(hasInk(banner, QRect(50, 10, 300, 40)));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
              static_cast<long>(kAllPages.size() + std::size(kDemos)) + 2 + 8 + 4);
  }
  // The language switch reaches every page: no page looks the same in English and Japanese.
  std::vector<std::string> names{"import_section", "import_guide", "update", "update_failed"};
  for (const Page page : kAllPages) names.emplace_back(pageId(page));
  for (const std::string& name : names) {
    EXPECT_NE(pictures["en"][name], pictures["ja"][name]) << name;
    EXPECT_NE(pictures["zh-Hans"][name], pictures["fr"][name]) << name;
  }
}

TEST(SnapshotRender, AFolderThatCannotBeMadeLeavesNoFileAndStillSucceeds) {
  test::TempFolder folder;
  const fs::path blocker = folder / "file";
  { std::ofstream(blocker) << "x"; }
  EXPECT_EQ(render(blocker / "sub", folder.path(), QStringLiteral("en")), 0);
  EXPECT_FALSE(fs::exists(blocker / "sub"));
}

}  // namespace
}  // namespace torvik
