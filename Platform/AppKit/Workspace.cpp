#include "AppKit/Workspace.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "Foundation/Logger.h"

extern char** environ;

namespace torvik::platform::Workspace {
namespace {

const Logger& logger() {
  static const Logger log("workspace");
  return log;
}

// posix_spawn's attribute and file-action objects, released on every path out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::expected<pid_t, int> spawnDetached(const std::filesystem::path& program,
                                        std::span<const std::string> arguments, bool searchPath) {
  if (program.empty()) return std::unexpected(ENOENT);
  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  // Handled signals are reset by exec anyway; these may be ignored here and would stay ignored.
  for (int ignorable : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&signals, ignorable);
  }
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  const std::string file = program.string();
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program.filename().string());
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = searchPath ? posix_spawnp(&pid, file.c_str(), &setup.actions,
                                               &setup.attributes, argv.data(), environ)
                                : posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes,
                                              argv.data(), environ);
  if (failed != 0) {
    logger().error("cannot start {}: errno {}", Private(file), Public(failed));
    return std::unexpected(failed);
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

bool openWithDefaultApplication(const std::filesystem::path& file) {
  if (!file.is_absolute()) {
    logger().error("not opening a relative path {}", Private(file));
    return false;
  }
  const std::string argument = file.string();
  return spawnDetached("xdg-open", std::span<const std::string>(&argument, 1), true).has_value();
}

}  // namespace torvik::platform::Workspace
