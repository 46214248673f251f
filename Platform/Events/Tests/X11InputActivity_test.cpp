#include "Events/X11InputActivity.h"

#include "Events/Testing/Xvfb.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <chrono>
#include <string>
#include <thread>

namespace torvik::platform {
namespace {

// Up to five seconds: the machine may be loaded, and nothing here is timed.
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

  // The earlier presses leave the 0.3 s window first, so only the wheel can count below; the
  // wheel is then awaited rather than given a fixed time, which a loaded machine may overrun.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_FALSE(activity->somethingPressed(0.3));
  send([&] {
    XTestFakeButtonEvent(display, 4, True, 0);  // a wheel turn
    XTestFakeButtonEvent(display, 4, False, 0);
  });
  EXPECT_TRUE(eventually([&] { return activity->somethingPressed(0.3); }));
  EXPECT_FALSE(activity->mouseButtonsDown());
  XCloseDisplay(display);
}

}  // namespace
}  // namespace torvik::platform
