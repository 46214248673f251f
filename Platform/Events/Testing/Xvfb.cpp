#include "Events/Testing/Xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace torvik::platform {

// Several tests start servers at once, and a display number that one of them saw free may be
// taken a moment later. So each attempt takes a random number from a range no desktop uses and a
// screen height of its own, and the server counts as ours only when a connection to that number
// finds that height; a server that exits (the number was taken) means the next attempt. The server
// must not reset when that probing connection closes: while it resets it refuses connections, and
// the test's own first connection would fail.
Xvfb::Xvfb() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
    const int number = 300 + static_cast<int>(random() % 5000);
    const int height = 700 + static_cast<int>(random() % 200);
    std::string display = ":" + std::to_string(number);
    std::string screen = "1280x" + std::to_string(height) + "x24";
    std::vector<char*> argv = {const_cast<char*>("Xvfb"),
                               display.data(),
                               const_cast<char*>("-screen"),
                               const_cast<char*>("0"),
                               screen.data(),
                               const_cast<char*>("-nolisten"),
                               const_cast<char*>("tcp"),
                               const_cast<char*>("-noreset"),
                               nullptr};
    // The server's output goes nowhere: a test that dies before stopping it leaves it running, and
    // a server holding the test's output would keep the test runner waiting for its end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;  // it could not take the number
        break;
      }
      if (Display* connection = XOpenDisplay(display.c_str())) {
        const bool ours = DisplayHeight(connection, DefaultScreen(connection)) == height;
        XCloseDisplay(connection);
        if (ours) {
          pid_ = pid;
          name_ = display;
          ready_ = true;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready_ && pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace torvik::platform
