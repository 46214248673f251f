#include "AppKit/Workspace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace torvik::platform {
namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    char pattern[] = "/tmp/torvik-workspace-XXXXXX";
    folder_ = ::mkdtemp(pattern);
  }
  ~WorkspaceTest() override {
    if (!savedPath_.empty()) ::setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Waits for a file the started program writes; the program runs on its own.
  static std::string waitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Puts a stand-in "xdg-open" first on PATH that writes its arguments, one a line.
  void installFakeOpener() {
    const auto script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                          << (folder_ / "opened").string() << ".tmp\"\nmv \""
                          << (folder_ / "opened").string() << ".tmp\" \""
                          << (folder_ / "opened").string() << "\"\n";
    ::chmod(script.c_str(), 0700);
    savedPath_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
  }

  std::filesystem::path folder_;
  std::string savedPath_;
};

TEST_F(WorkspaceTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  // Shell syntax in an argument is a plain part of a file name.
  const auto target = folder_ / "a b;touch x$(id)";
  const std::vector<std::string> arguments = {target.string()};
  auto pid = Workspace::spawnDetached("/usr/bin/touch", arguments);
  ASSERT_TRUE(pid) << pid.error();
  waitForFile(target);
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
  EXPECT_FALSE(Workspace::spawnDetached(folder_ / "missing", {}));
}

TEST_F(WorkspaceTest, FilesOpenThroughXdgOpenWithTheirPathAsTheOneArgument) {
  installFakeOpener();
  const auto file = folder_ / "my messages; rm -rf ~.txt";
  ASSERT_TRUE(Workspace::openWithDefaultApplication(file));
  EXPECT_EQ(waitForFile(folder_ / "opened"), file.string() + "\n");
  // A relative path could read as an option of the opener.
  EXPECT_FALSE(Workspace::openWithDefaultApplication("--help"));
}

}  // namespace
}  // namespace torvik::platform
