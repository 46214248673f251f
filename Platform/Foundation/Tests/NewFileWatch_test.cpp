#include "Foundation/NewFileWatch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace torvik::platform {
namespace {

std::string record(int32_t wd, uint32_t mask, std::string_view name, uint32_t len) {
  std::string bytes(sizeof(inotify_event) + len, '\0');
  inotify_event header{};
  header.wd = wd;
  header.mask = mask;
  header.len = len;
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, name.data(), std::min<size_t>(name.size(), len));
  return bytes;
}

std::vector<NewFileWatch::RawEvent> parse(const std::string& bytes) {
  return NewFileWatch::parseEvents(
      std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

TEST(NewFileWatch, TakesTheKernelsRecordsApart) {
  using E = NewFileWatch::RawEvent;
  const std::string closed = record(1, IN_CLOSE_WRITE, "shot.png", 16);
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<E> events;
  };
  const std::vector<Case> cases = {
      {"one padded name", closed, {{1, IN_CLOSE_WRITE, "shot.png"}}},
      {"two records",
       closed + record(3, IN_CREATE | IN_ISDIR, "Screenshots", 12),
       {{1, IN_CLOSE_WRITE, "shot.png"}, {3, IN_CREATE | IN_ISDIR, "Screenshots"}}},
      {"a name filling its record without a NUL",
       record(2, IN_MOVED_TO, "abcdefgh", 8),
       {{2, IN_MOVED_TO, "abcdefgh"}}},
      {"the folder's own event has no name", record(1, IN_IGNORED, "", 0), {{1, IN_IGNORED, ""}}},
      {"a header cut short", closed + closed.substr(0, 10), {{1, IN_CLOSE_WRITE, "shot.png"}}},
      {"a name running past the read", closed.substr(0, closed.size() - 1), {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.bytes), c.events);
  }
}

// The files the watch reported, as its reader thread hands them over.
struct Reported {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::filesystem::path> files;

  void add(const std::filesystem::path& file) {
    std::lock_guard lock(mutex);
    files.push_back(file);
    changed.notify_all();
  }
  // Waits until `count` files were reported (or a long while passed) and returns them.
  std::vector<std::filesystem::path> waitFor(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return files.size() >= count; });
    return files;
  }
};

struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("newfilewatch-" + std::to_string(::getpid()));
  Folder() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

TEST(NewFileWatch, ReportsFinishedNewFilesAndFollowsAScreenshotsFolderMadeLater) {
  Folder folder;
  std::ofstream(folder.path / "old.png") << "before";
  Reported reported;
  auto watch = NewFileWatch::open(
      {.folders = {folder.path, folder.path / "missing"}, .followSubfolders = {"Screenshots"}},
      [&](const std::filesystem::path& file) { reported.add(file); });
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->watchedFolders(), std::vector<std::filesystem::path>{folder.path});

  // Still open for writing: not reported until it is closed.
  {
    std::ofstream partial(folder.path / "partial.png");
    partial << "half";
    partial.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(reported.waitFor(0).empty());
  }
  EXPECT_EQ(reported.waitFor(1), std::vector<std::filesystem::path>{folder.path / "partial.png"});

  // Written elsewhere and moved in whole, as tools save atomically.
  std::ofstream(folder.path / ".tmp-shot") << "whole";
  std::filesystem::rename(folder.path / ".tmp-shot", folder.path / "moved.png");
  // The closed temporary counts too (the controller's filter drops hidden names).
  const auto afterMove = reported.waitFor(3);
  EXPECT_EQ(afterMove.back(), folder.path / "moved.png");

  std::filesystem::create_directories(folder.path / "Screenshots");
  for (int i = 0; i < 200 && watch->watchedFolders().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(watch->watchedFolders().size(), 2u);
  std::ofstream(folder.path / "Screenshots" / "later.png") << "x";
  EXPECT_EQ(reported.waitFor(4).back(), folder.path / "Screenshots" / "later.png");
  // An unrelated sub-folder is not followed.
  std::filesystem::create_directories(folder.path / "Other");
  std::ofstream(folder.path / "Other" / "no.png") << "x";
  std::ofstream(folder.path / "last.png") << "x";
  EXPECT_EQ(reported.waitFor(5).back(), folder.path / "last.png");
  EXPECT_EQ(reported.waitFor(5).size(), 5u);
}

TEST(NewFileWatch, WatchesAFolderFromWhenItIsMade) {
  Folder folder;
  const auto pictures = folder.path / "home" / "Pictures";
  Reported reported;
  auto watch = NewFileWatch::open(
      {.folders = {pictures, pictures / "Screenshots"}, .followSubfolders = {"Screenshots"}},
      [&](const std::filesystem::path& file) { reported.add(file); });
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(watch->watchedFolders().empty());

  // Two levels made at once, as `mkdir -p` or a screenshot tool does: the lower one may exist
  // before the watch hears of the upper one.
  std::filesystem::create_directories(pictures / "Screenshots");
  for (int i = 0; i < 200 && watch->watchedFolders().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(watch->watchedFolders(),
            (std::vector<std::filesystem::path>{pictures, pictures / "Screenshots"}));
  // The folders on the way are only watched for the waited-for folder: their files are not
  // captures.
  std::ofstream(folder.path / "home" / "notes.png") << "x";
  std::ofstream(pictures / "Screenshots" / "first.png") << "x";
  std::ofstream(pictures / "second.png") << "x";
  EXPECT_EQ(reported.waitFor(2), (std::vector<std::filesystem::path>{
                                     pictures / "Screenshots" / "first.png", pictures / "second.png"}));
}

TEST(NewFileWatch, NoWatchWithoutAFolderToWatch) {
  const auto none = [](const std::filesystem::path&) {};
  EXPECT_EQ(NewFileWatch::open({.folders = {}}, none), nullptr);
  // Below a file no folder can ever be made.
  Folder folder;
  std::ofstream(folder.path / "file") << "x";
  EXPECT_EQ(NewFileWatch::open({.folders = {folder.path / "file" / "Pictures"}}, none), nullptr);
}

}  // namespace
}  // namespace torvik::platform
