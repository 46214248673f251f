#include "MacShared/ZefraBus/ZefraBus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace torvik::ZefraBus {
namespace {

namespace fs = std::filesystem;

// A copy of sleep(1) started from a folder of its own, so that its file can be replaced.
struct CopiedProgram {
  fs::path folder;
  fs::path program;
  pid_t pid = -1;

  CopiedProgram() {
    char pattern[] = "/tmp/zefrabus-XXXXXX";
    folder = ::mkdtemp(pattern);
    program = folder / "TorvikIME";
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    pid = ::fork();
    if (pid == 0) {
      ::execl(program.c_str(), "TorvikIME", "30", nullptr);
      ::_exit(127);
    }
  }
  ~CopiedProgram() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code error;
    fs::remove_all(folder, error);
  }
};

// An update installs a new file under the running program: the process is still that program,
// and another program is still not.
TEST(RunsProgram, HoldsForTheProgramAcrossAnUpdateOfItsFile) {
  CopiedProgram running;
  ASSERT_GT(running.pid, 0);
  // The child runs the copy once its exec is done.
  for (int i = 0; i < 200 && !runsProgram(running.pid, running.program); ++i) ::usleep(10'000);
  EXPECT_TRUE(runsProgram(running.pid, running.program));
  EXPECT_FALSE(runsProgram(running.pid, "/bin/sleep"));
  EXPECT_FALSE(runsProgram(::getpid(), running.program));

  // The new release goes in as package managers do: a new file renamed over the old one.
  const fs::path update = running.folder / "TorvikIME.new";
  fs::copy_file("/bin/sleep", update);
  fs::rename(update, running.program);
  EXPECT_TRUE(runsProgram(running.pid, running.program));

  fs::remove(running.program);
  EXPECT_FALSE(runsProgram(running.pid, running.program)) << "no program file to compare with";
  EXPECT_FALSE(runsProgram(0, running.program));
  EXPECT_FALSE(runsProgram(running.pid, ""));
}

}  // namespace
}  // namespace torvik::ZefraBus
