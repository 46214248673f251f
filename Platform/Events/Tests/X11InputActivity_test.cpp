#include "Events/X11InputActivity.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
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

// An Xvfb server of the test's own on a free display number.
class Xvfb {
 public:
  Xvfb() {
    for (int number = 140; number < 200 && pid_ < 0; ++number) {
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      if (::access(lock.c_str(), F_OK) == 0) continue;
      name_ = ":" + std::to_string(number);
      std::vector<char*> argv = {const_cast<char*>("Xvfb"), name_.data(),
                                 const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                                 nullptr};
      pid_t pid = -1;
      if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return;
      pid_ = pid;
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      if (Display* d = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(d);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
  for (int i = 0; i < 100; ++i) {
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
