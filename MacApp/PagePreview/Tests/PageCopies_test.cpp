#include "MacApp/PagePreview/PageCopies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace torvik {
namespace {

namespace fs = std::filesystem;

class PageCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pagecopies-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "temp");
  }
  void TearDown() override {
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    fs::remove_all(root_);
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static unsigned mode(const fs::path& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(PageCopiesTest, WritesPagesIntoAPrivateFolderThatGoesWithIt) {
  fs::path folder;
  {
    PageCopies copies(root_ / "runtime", root_ / "temp");
    const auto first = copies.write("<p>one</p>");
    ASSERT_TRUE(first) << first.error();
    folder = copies.folder();
    EXPECT_EQ(folder.parent_path(), root_ / "runtime");
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(*first), 0600u);
    EXPECT_EQ(read(*first), "<p>one</p>");
    EXPECT_EQ(first->filename(), PageCopies::fileName("<p>one</p>"));

    // The same page keeps its file; another page gets its own; no partial files stay behind.
    const auto again = copies.write("<p>one</p>");
    const auto other = copies.write("<p>two</p>");
    ASSERT_TRUE(again && other);
    EXPECT_EQ(*again, *first);
    EXPECT_NE(*other, *first);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PageCopiesTest, FallsBackToTheTemporaryFolder) {
  struct Case {
    const char* name;
    bool runtimeGiven;
    bool runtimeWritable;
  };
  const Case cases[] = {{"no runtime folder", false, true}, {"runtime folder closed", true, false}};
  for (const auto& c : cases) {
    if (::geteuid() == 0 && !c.runtimeWritable) continue;  // root writes anywhere
    fs::permissions(root_ / "runtime", c.runtimeWritable ? fs::perms::owner_all : fs::perms::none);
    PageCopies copies(c.runtimeGiven ? root_ / "runtime" : fs::path(), root_ / "temp");
    const auto file = copies.write("x");
    ASSERT_TRUE(file) << c.name;
    EXPECT_EQ(copies.folder().parent_path(), root_ / "temp") << c.name;
    EXPECT_EQ(mode(copies.folder()), 0700u) << c.name;
  }
}

TEST_F(PageCopiesTest, RefusesAFolderSwappedForSomethingElse) {
  PageCopies copies(root_ / "runtime", {});
  ASSERT_TRUE(copies.write("a"));
  const fs::path folder = copies.folder();
  // Someone replaces the private folder with a link to a folder of theirs.
  fs::remove_all(folder);
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", folder);
  const auto written = copies.write("b");
  EXPECT_FALSE(written);
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  fs::remove(folder);
}

TEST(PageCopies, NothingWritableGivesAnError) {
  PageCopies copies(fs::path("/proc/no-such-folder"), {});
  EXPECT_FALSE(copies.write("x"));
  EXPECT_TRUE(copies.folder().empty());
}

}  // namespace
}  // namespace torvik
