#include "InputMethodKit/Testing/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace torvik::imk {

PrivateBus::PrivateBus(const std::filesystem::path& config) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::string configArgument = "--config-file=" + config.string();
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), configArgument.data(),
                             const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"),
                             nullptr};
  const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipeEnds[0]);
    return;
  }
  // The daemon prints its address followed by a newline once it listens.
  std::string line;
  char c;
  while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipeEnds[0]);
  if (line.empty()) return;
  address_ = line;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::filesystem::path PrivateBus::defaultConfig() { return TORVIK_TEST_BUS_CONFIG; }

}  // namespace torvik::imk
