#pragma once

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace torvik::platform::test {

// Makes the file at `path` unreadable to this thread while the object lives: its mode becomes
// 000 and its folder's 0777, so the file's own mode is what denies the read (the folder stays
// open to renames, as a user's own folder is). Root reads a mode-000 file all the same, so under
// root the thread's file-system user becomes nobody for the lifetime of the object, which drops
// root's right to override file modes for this thread only. Work that must not read the file has
// to run on the constructing thread (a manual run loop, a synchronous call).
class ReadDenied {
 public:
  explicit ReadDenied(const std::filesystem::path& path) {
    EXPECT_EQ(::chmod(path.c_str(), 0), 0) << path;
    EXPECT_EQ(::chmod(path.parent_path().c_str(), 0777), 0) << path.parent_path();
    if (::geteuid() == 0) {
      ::setfsuid(kNobody);
      switched_ = static_cast<uid_t>(::setfsuid(kNobody)) == kNobody;
      EXPECT_TRUE(switched_) << "cannot act as another user to deny the read";
    }
  }
  ~ReadDenied() {
    if (switched_) ::setfsuid(0);
  }
  ReadDenied(const ReadDenied&) = delete;
  ReadDenied& operator=(const ReadDenied&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

}  // namespace torvik::platform::test
