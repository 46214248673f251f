#include "AppKit/FileManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "InputMethodKit/Testing/PrivateBus.h"

// Stands in for the desktop's file manager on the test's private bus.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList calls;

 public slots:
  void ShowItems(const QStringList& uris, const QString&) {
    calls << QStringLiteral("ShowItems ") + uris.join(' ');
  }
  void ShowFolders(const QStringList& uris, const QString&) {
    calls << QStringLiteral("ShowFolders ") + uris.join(' ');
  }
};

namespace torvik::platform {
namespace {

// The answer of one request, waiting on the event loop (generously: this is no speed test).
std::optional<bool> ask(const std::filesystem::path& item) {
  std::optional<bool> answer;
  FileManager::showItem(item, [&answer](bool shown) { answer = shown; });
  QElapsedTimer waited;
  waited.start();
  while (!answer && waited.elapsed() < 30'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return answer;
}

TEST(FileManager, AsksTheFileManagerOnTheSessionBus) {
  imk::PrivateBus bus(imk::PrivateBus::defaultConfig());
  ASSERT_FALSE(bus.address().empty());
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  char pattern[] = "/tmp/torvik-filemanager-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path folder = pattern;
  const auto file = folder / "my_messages.txt";
  std::ofstream(file) << "x\n";
  const std::string folderUri = "file://" + folder.string();

  // Nobody serves the interface yet: the request fails, never a false success.
  EXPECT_EQ(ask(file), false);

  FakeFileManager fake;
  auto session = QDBusConnection::sessionBus();
  ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                     QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.FileManager1")));

  struct Case {
    std::filesystem::path item;
    std::optional<bool> answer;
    std::string call;  // empty: none made
  };
  const Case cases[] = {
      {file, true, "ShowItems file://" + file.string()},
      {folder / "missing.txt", true, "ShowFolders " + folderUri},
      {folder / "no" / "such.txt", false, ""},
      {"relative.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.string());
    fake.calls.clear();
    EXPECT_EQ(ask(c.item), c.answer);
    EXPECT_EQ(fake.calls.join('|').toStdString(), c.call);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace torvik::platform

#include "FileManager_test.moc"
