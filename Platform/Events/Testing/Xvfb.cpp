#include "Events/Testing/Xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace torvik::platform {

Xvfb::Xvfb() {
  // Xvfb picks a free display number itself and writes it to the descriptor given, once it
  // accepts connections: no race with other tests choosing numbers at the same time.
  constexpr int kDisplayDescriptor = 9;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], kDisplayDescriptor);
  std::string descriptor = std::to_string(kDisplayDescriptor);
  std::vector<char*> argv = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                             descriptor.data(),         const_cast<char*>("-nolisten"),
                             const_cast<char*>("tcp"),  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  char c;
  while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeEnds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  if (Display* display = XOpenDisplay(name_.c_str())) {
    XCloseDisplay(display);
    ready_ = true;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace torvik::platform
