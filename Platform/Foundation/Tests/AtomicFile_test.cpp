#include "Foundation/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomicfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
};

TEST_F(AtomicFileTest, CreatesPrivateFoldersAndReplacesTheWholeFile) {
  const fs::path path = root_ / "Torvik" / "data" / "user_lexicon.json";
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"long text", std::string(100'000, 'x')},
      {"shorter text", "{\"items\":[]}"},
      {"bytes with NUL", std::string("a\0b\0", 4)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(AtomicFile::writeAtomically(path, c.bytes).has_value());
    EXPECT_EQ(read(path), c.bytes);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"user_lexicon.json"});
    // A replaced file loses whatever mode it had.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }
  EXPECT_EQ(modeOf(root_ / "Torvik"), 0700u);
  EXPECT_EQ(modeOf(root_ / "Torvik" / "data"), 0700u);
}

TEST_F(AtomicFileTest, OptionsSetTheExactModeAndWhetherFoldersAreMade) {
  const fs::path path = root_ / "resources" / "lexicon.bin";
  const auto refused = AtomicFile::writeAtomically(path, "bytes", {.createFolders = false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ENOENT) << refused.error().message;
  EXPECT_FALSE(fs::exists(path.parent_path()));

  const mode_t previousMask = ::umask(077);
  const auto shared = AtomicFile::writeAtomically(path, "bytes", {.mode = 0644});
  ::umask(previousMask);
  ASSERT_TRUE(shared.has_value()) << shared.error().message;
  EXPECT_EQ(read(path), "bytes");
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);

  const auto replaced =
      AtomicFile::writeAtomically(path, "private", {.mode = 0600, .createFolders = false});
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_EQ(read(path), "private");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(names(path.parent_path()), std::vector<std::string>{"lexicon.bin"});
}

TEST_F(AtomicFileTest, FailureReportsErrorLeavesNoTemporaryFileAndKeepsTheOldOne) {
  put(root_ / "plain", "keep");
  fs::create_directory(root_ / "folder");
  put(root_ / "folder" / "inside", "inside");
  struct Case {
    std::string name;
    fs::path path;
    int code;
  };
  const Case cases[] = {
      {"parent is a regular file", root_ / "plain" / "user_lexicon.json", ENOTDIR},
      {"grandparent is a regular file", root_ / "plain" / "sub" / "x.json", ENOTDIR},
      {"target is a folder", root_ / "folder", EISDIR},
      {"no file name", root_ / "folder" / "", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = AtomicFile::writeAtomically(c.path, "new bytes");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code) << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(names(root_), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(names(root_ / "folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(read(root_ / "plain"), "keep");
  }
}

TEST_F(AtomicFileTest, TemporaryFilesOfDeadWritersGoLiveOnesStay) {
  const fs::path path = root_ / "user_lexicon.json";
  // Left by writers killed mid-write: nobody holds their lock.
  put(root_ / ".user_lexicon.json.tmp-a1B2c3", "partial");
  put(root_ / ".user_lexicon.json.tmp-Zz9", "");
  // A live writer's, locked; another file's; and a name that only looks similar.
  const fs::path live = root_ / ".user_lexicon.json.tmp-live00";
  put(live, "in progress");
  const int liveFd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(liveFd, 0);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  put(root_ / ".settings.json.tmp-x1y2z3", "other");
  put(root_ / "user_lexicon.json.tmp-visible", "mine");

  ASSERT_TRUE(AtomicFile::writeAtomically(path, "new").has_value());
  EXPECT_EQ(read(path), "new");
  EXPECT_EQ(names(root_),
            (std::vector<std::string>{".settings.json.tmp-x1y2z3", ".user_lexicon.json.tmp-live00",
                                      "user_lexicon.json", "user_lexicon.json.tmp-visible"}));
  ::close(liveFd);
  ASSERT_TRUE(AtomicFile::writeAtomically(path, "newer").has_value());
  EXPECT_FALSE(fs::exists(live));
}

TEST_F(AtomicFileTest, AFollowedLinkStaysAndItsFileIsReplaced) {
  fs::create_directory(root_ / "real");
  fs::create_directory(root_ / "app");
  const fs::path real = root_ / "real" / "user_lexicon.json";
  const fs::path link = root_ / "app" / "user_lexicon.json";
  put(real, "old");
  fs::create_symlink(fs::path("..") / "real" / "user_lexicon.json", link);
  ASSERT_TRUE(AtomicFile::writeAtomically(link, "new", {.followSymlink = true}).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
  EXPECT_EQ(names(root_ / "real"), std::vector<std::string>{"user_lexicon.json"});

  // A dangling link gets its file; without following, the link itself is replaced.
  fs::remove(real);
  ASSERT_TRUE(AtomicFile::writeAtomically(link, "created", {.followSymlink = true}).has_value());
  EXPECT_EQ(read(real), "created");
  ASSERT_TRUE(AtomicFile::writeAtomically(link, "plain").has_value());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "created");
}

TEST_F(AtomicFileTest, MoveAsideNeverReplacesAnExistingFile) {
  const fs::path broken = root_ / "user_lexicon.json";
  const fs::path aside = root_ / "user_lexicon.corrupt.json";
  put(broken, "not json");
  ASSERT_TRUE(AtomicFile::moveAside(broken, aside).has_value());
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_EQ(read(aside), "not json");

  put(broken, "second broken");
  const auto refused = AtomicFile::moveAside(broken, aside);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, EEXIST);
  EXPECT_EQ(read(broken), "second broken");
  EXPECT_EQ(read(aside), "not json");

  const auto missing = AtomicFile::moveAside(root_ / "missing", root_ / "elsewhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST_F(AtomicFileTest, EnsureDirectoryUsesTheExactModeAndKeepsExistingFolders) {
  const mode_t previousMask = ::umask(027);
  const auto made = AtomicFile::ensureDirectory(root_ / "a" / "b", 0770);
  ::umask(previousMask);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(modeOf(root_ / "a"), 0770u);
  EXPECT_EQ(modeOf(root_ / "a" / "b"), 0770u);

  fs::permissions(root_ / "a", fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  ASSERT_TRUE(AtomicFile::ensureDirectory(root_ / "a" / "b" / "c").has_value());
  EXPECT_EQ(modeOf(root_ / "a"), 0755u);
  EXPECT_EQ(modeOf(root_ / "a" / "b" / "c"), 0700u);

  put(root_ / "file", "");
  const auto blocked = AtomicFile::ensureDirectory(root_ / "file" / "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().code, ENOTDIR);
}

}  // namespace
}  // namespace torvik::platform
