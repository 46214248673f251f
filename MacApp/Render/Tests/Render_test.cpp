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
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home / "config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home / "data"));
  // No session bus: the snapshot needs none and must not start one.
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  environment.remove(QStringLiteral("DISPLAY"));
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
      const bool runsPastTheFoot =
          page == Page::typing || page == Page::reply || page == Page::translate;
      EXPECT_EQ(hasInk(image, QRect(16, image.height() - 200, 700, 180)), runsPastTheFoot);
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
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
              static_cast<long>(kAllPages.size()) + 8);
  }
  // The language switch reaches every page: no page looks the same in English and Japanese.
  for (const Page page : kAllPages) {
    const std::string name(pageId(page));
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
