#include "Foundation/RegularFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Foundation/FileDescriptor.h"
#include "Foundation/Logger.h"
#include "Foundation/Tests/ReadDenied.h"

namespace torvik::platform {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "regularfile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  void put(const fs::path& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A listening Unix socket bound at `path`; it lives as long as the returned descriptor.
  static FileDescriptor socketAt(const fs::path& path) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  fs::path root_;
};

TEST_F(RegularFileTest, ReadsRegularFilesAndRefusesEverythingElseWithoutWaiting) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    RegularFile::ReadOptions options;
    int code;  // 0: read
    std::string bytes;
  };
  FileDescriptor socket;
  const Case cases[] = {
      {"regular file", [&](const fs::path& p) { put(p, "words"); }, {}, 0, "words"},
      {"empty file", [&](const fs::path& p) { put(p, ""); }, {}, 0, ""},
      {"nothing there", [](const fs::path&) {}, {}, ENOENT, ""},
      {"below a file", [&](const fs::path& p) { put(p.parent_path(), ""); }, {}, ENOTDIR, ""},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, {}, EISDIR, ""},
      // A FIFO without a writer: opening it for reading would wait for one.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {}, EINVAL, ""},
      {"socket", [&](const fs::path& p) { socket = socketAt(p); }, {}, EINVAL, ""},
      // Reading /dev/zero never ends.
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, {},
       EINVAL, ""},
      {"link to a file", [&](const fs::path& p) {
         put(p.parent_path() / "target", "linked");
         fs::create_symlink("target", p);
       }, {}, 0, "linked"},
      {"link refused", [&](const fs::path& p) {
         put(p.parent_path() / "target", "linked");
         fs::create_symlink("target", p);
       }, {.followSymlink = false}, ELOOP, ""},
      {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, {}, ELOOP,
       ""},
      {"at the bound", [&](const fs::path& p) { put(p, "12345"); }, {.maxBytes = 5}, 0, "12345"},
      {"past the bound", [&](const fs::path& p) { put(p, "123456"); }, {.maxBytes = 5}, EFBIG, ""},
      {"prefix of a larger file", [&](const fs::path& p) { put(p, "123456"); },
       {.maxBytes = 5, .prefix = true}, 0, "12345"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / std::to_string(n++);
    fs::create_directory(folder);
    const fs::path path = c.code == ENOTDIR ? folder / "plain" / "file" : folder / "file";
    c.make(path);
    LogCapture capture;
    const Logger log("test");
    RegularFile::ReadOptions options = c.options;
    options.log = &log;
    options.what = "the test file";
    const auto read = RegularFile::read(path, options);
    if (c.code == 0) {
      ASSERT_TRUE(read.has_value()) << read.error().reason;
      EXPECT_EQ(*read, c.bytes);
      EXPECT_TRUE(capture.messages().empty());
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, c.code) << read.error().reason;
    EXPECT_EQ(read.error().missing(), c.code == ENOENT || c.code == ENOTDIR);
    EXPECT_EQ(read.error().notAFile(), c.code == EISDIR || c.code == EINVAL || c.code == EFBIG);
    const auto messages = capture.messages();
    if (read.error().missing()) {
      EXPECT_TRUE(messages.empty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("refused the test file"), std::string::npos) << messages[0];
      EXPECT_NE(messages[0].find(read.error().reason), std::string::npos) << messages[0];
    }
  }
}

TEST_F(RegularFileTest, AFileWithoutReadPermissionIsUnreadableNotDamaged) {
  const fs::path path = root_ / "file";
  put(path, "secret");
  struct stat opened {};
  {
    const test::ReadDenied denied(path);
    const auto read = RegularFile::read(path, {}, &opened);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, EACCES);
    EXPECT_FALSE(read.error().notAFile());
    EXPECT_FALSE(read.error().missing());
  }
  ::chmod(path.c_str(), 0600);
  const auto read = RegularFile::read(path, {}, &opened);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(opened.st_size, 6);
}

}  // namespace
}  // namespace torvik::platform
