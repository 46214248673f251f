#include "MacApp/Setup/ProcessTable.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "MacApp/Setup/Testing/FakeMachine.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

TEST(ProcessTable, OnlyThisUsersProcessesOfTheExactProgramAreSignalled) {
  test::TempFolder folder;
  testing::FakeMachine machine(folder.path());
  const fs::path proc = machine.proc();
  const fs::path bar = "/home/u/.local/bin/Halvatrim";
  machine.run(40, 1000, bar);
  machine.run(41, 1001, bar);                    // another user
  machine.run(42, 1000, "/tmp/evil/Halvatrim");  // same name, other file
  machine.run(43, 1000, "/home/u/.local/bin/Halvatrim2");
  machine.run(44, 1000, bar);
  fs::create_directories(proc / "self");  // not a process folder
  fs::create_directories(proc / "45");    // vanished: no status
  // Its file replaced while it runs.
  machine.run(46, 1000, bar.string() + " (deleted)");

  const auto entries = ProcessTable::list(proc);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[1], (ProcessTable::Entry{.pid = 41, .uid = 1001, .exe = bar}));
  EXPECT_EQ(entries[5], (ProcessTable::Entry{.pid = 46, .uid = 1000, .exe = bar}));

  struct Case {
    const char* name;
    fs::path program;
    uid_t uid;
    std::vector<pid_t> signalled;
  };
  const Case cases[] = {
      {"the user's own bar processes", bar, 1000, {40, 44, 46}},
      {"the other user's only as that user", bar, 1001, {41}},
      {"a relative path never", "Halvatrim", 1000, {}},
      {"a path nobody runs", "/usr/bin/Halvatrim", 1000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pid_t> signalled;
    const int count = ProcessTable::terminate(c.program, c.uid, proc, [&](pid_t pid, int signal) {
      EXPECT_EQ(signal, SIGTERM);
      signalled.push_back(pid);
      return true;
    });
    EXPECT_EQ(signalled, c.signalled);
    EXPECT_EQ(count, static_cast<int>(c.signalled.size()));
  }
}

// Starts `program` (sleeping) as a child, as the user and group `user` when given.
pid_t start(const fs::path& program, std::optional<uid_t> user = std::nullopt) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) {
      ::_exit(3);
    }
    ::execl(program.c_str(), program.c_str(), "30", nullptr);
    ::_exit(4);
  }
  return pid;
}

// The child's end: the signal that ended it, or 0 when it is still running after `waitMs`.
int endSignal(pid_t pid, int waitMs) {
  for (int waited = 0; waited <= waitMs; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFSIGNALED(status) ? WTERMSIG(status) : -100 - WEXITSTATUS(status);
    }
    ::usleep(10'000);
  }
  return 0;
}

TEST(ProcessTable, RealProcessesOfAnotherProgramOrUserAreLeftRunning) {
  test::TempFolder folder;
  const fs::path bar = folder / "Halvatrim";
  fs::copy_file("/bin/sleep", bar);
  const fs::path other = folder / "other";
  fs::copy_file("/bin/sleep", other);

  const pid_t ours = start(bar);
  const pid_t otherProgram = start(other);
  // Only root can start a process as another user; elsewhere the table test above covers it.
  std::optional<pid_t> otherUser;
  if (::geteuid() == 0) {
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    otherUser = start(bar, 65534);
  }
  // The children have replaced themselves with their programs once /proc names them.
  for (int i = 0; i < 200 && ProcessTable::matching(ProcessTable::list(), bar, ::getuid()).empty();
       ++i) {
    ::usleep(10'000);
  }

  EXPECT_EQ(ProcessTable::terminate(bar, ::getuid()), 1);
  EXPECT_EQ(endSignal(ours, 5000), SIGTERM);
  EXPECT_EQ(endSignal(otherProgram, 100), 0) << "another program file is never signalled";
  if (otherUser) {
    EXPECT_EQ(endSignal(*otherUser, 100), 0) << "another user's process is never signalled";
    ::kill(*otherUser, SIGKILL);
    ::waitpid(*otherUser, nullptr, 0);
  }

  ::kill(otherProgram, SIGKILL);
  ::waitpid(otherProgram, nullptr, 0);
}

}  // namespace
}  // namespace torvik
