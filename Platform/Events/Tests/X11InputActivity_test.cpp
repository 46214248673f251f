#include "Events/X11InputActivity.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace torvik::platform {
namespace {

// An Xvfb server of the test's own; Xvfb picks a free display number itself and reports it, so
// servers started at the same time by other tests never collide.
class Xvfb {
 public:
  Xvfb() {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    std::vector<char*> argv = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"),
                               const_cast<char*>("3"), const_cast<char*>("-nolisten"),
                               const_cast<char*>("tcp"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
      pid_ = pid;
      std::string number;
      char c;
      while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
      if (!number.empty()) {
        name_ = ":" + number;
        ready_ = true;
      }
    }
    ::close(pipeEnds[0]);
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const char* name() const { return name_.c_str(); }

 private:
  pid_t pid_ = -1;
  std::string name_;
  bool ready_ = false;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(X11InputActivity, SeesKeysButtonsAndWheelButNotModifierKeys) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  auto activity = X11InputActivity::open(server.name());
  ASSERT_TRUE(activity);
  Display* display = XOpenDisplay(server.name());
  ASSERT_TRUE(display);
  auto send = [&](auto&& post) {
    post();
    XFlush(display);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(activity->secondsSinceLastPress(), 1e6);

  // A modifier key alone is no press.
  const auto shift = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
  send([&] {
    XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, shift, False, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(activity->secondsSinceLastPress(), 1e6);

  const auto a = XKeysymToKeycode(display, XStringToKeysym("a"));
  send([&] {
    XTestFakeKeyEvent(display, a, True, 0);
    XTestFakeKeyEvent(display, a, False, 0);
  });
  EXPECT_TRUE(eventually([&] { return activity->secondsSinceLastPress() < 5; }));

  send([&] { XTestFakeButtonEvent(display, 1, True, 0); });
  EXPECT_TRUE(eventually([&] { return activity->mouseButtonsDown(); }));
  EXPECT_TRUE(eventually([&] { return activity->lastLeftMouseDown() > 0; }));
  send([&] { XTestFakeButtonEvent(display, 1, False, 0); });
  EXPECT_TRUE(eventually([&] { return !activity->mouseButtonsDown(); }));

  send([&] {
    XTestFakeButtonEvent(display, 4, True, 0);  // a wheel turn
    XTestFakeButtonEvent(display, 4, False, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(activity->mouseButtonsDown());
  EXPECT_TRUE(activity->somethingPressed(0.3));
  XCloseDisplay(display);
}

}  // namespace
}  // namespace torvik::platform
