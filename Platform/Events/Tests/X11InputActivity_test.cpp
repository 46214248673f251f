#include "Events/X11InputActivity.h"

#include "Events/Testing/Xvfb.h"

// gtest before Xlib: Xlib's macros (None, Bool, Status) would break gtest's templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

TEST(X11InputActivity, TellsListenersOfPressesWithPointerClicksAndModifiers) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  auto activity = X11InputActivity::open(server.name());
  ASSERT_TRUE(activity);
  std::mutex mutex;
  std::vector<DesktopEvent> events;
  activity->setEventListener([&](const DesktopEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
  });
  Display* display = XOpenDisplay(server.name());
  ASSERT_TRUE(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeMotionEvent(display, 0, 120, 80, 0);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
  }
  const auto control = XKeysymToKeycode(display, XK_Control_L);
  const auto a = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, control, True, 0);
  XTestFakeKeyEvent(display, a, True, 0);
  XTestFakeKeyEvent(display, a, False, 0);
  XTestFakeKeyEvent(display, control, False, 0);
  XFlush(display);
  using Kind = DesktopEvent::Kind;
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return events.size() >= 7;
  }));
  std::lock_guard lock(mutex);
  struct Expected {
    Kind kind;
    int clickCount;
    uint32_t keysym;
    uint32_t modifiers;
  };
  // Two presses and releases (the second a double click), Control down, A with Control, Control
  // up.
  const Expected expected[] = {
      {Kind::leftMouseDown, 1, 0, 0},
      {Kind::leftMouseUp, 1, 0, 0},
      {Kind::leftMouseDown, 2, 0, 0},
      {Kind::leftMouseUp, 2, 0, 0},
      {Kind::flagsChanged, 0, 0, DesktopEvent::control},
      {Kind::keyDown, 0, XK_a, DesktopEvent::control},
      {Kind::flagsChanged, 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_EQ(events[i].clickCount, expected[i].clickCount);
    EXPECT_EQ(events[i].keysym, expected[i].keysym);
    EXPECT_EQ(events[i].modifiers, expected[i].modifiers);
  }
  EXPECT_EQ(events[0].location, (Point{120, 80}));
  activity->setEventListener(nullptr);
  XCloseDisplay(display);
}

// The events are read late here, as on a loaded machine: the listener holds the reading thread at
// a first key until the whole gesture has happened and the pointer has moved on.
TEST(X11InputActivity, AGestureReadLateKeepsWhereAndWhenItsPressesHappened) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  auto activity = X11InputActivity::open(server.name());
  ASSERT_TRUE(activity);
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool gestureDone = false;
  std::vector<DesktopEvent> events;
  activity->setEventListener([&](const DesktopEvent& event) {
    std::unique_lock lock(mutex);
    if (event.kind == DesktopEvent::Kind::keyDown && !held) {
      held = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return gestureDone; });
      return;
    }
    events.push_back(event);
  });
  Display* display = XOpenDisplay(server.name());
  ASSERT_TRUE(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto a = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, a, True, 0);
  XTestFakeKeyEvent(display, a, False, 0);
  XFlush(display);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return held; }));
  }
  // A drag from (100, 50) to (300, 50); then two clicks at (500, 400) 0.6 s apart by the server's
  // clock (XTest's delay), which are two single clicks however close together they are read.
  XTestFakeMotionEvent(display, 0, 100, 50, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeMotionEvent(display, 0, 300, 50, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XTestFakeMotionEvent(display, 0, 500, 400, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XTestFakeButtonEvent(display, 1, True, 600);
  XTestFakeButtonEvent(display, 1, False, 0);
  XTestFakeMotionEvent(display, 0, 700, 500, 0);
  XSync(display, False);
  {
    std::lock_guard lock(mutex);
    gestureDone = true;
  }
  changed.notify_all();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return events.size() >= 6;
  }));
  std::lock_guard lock(mutex);
  using Kind = DesktopEvent::Kind;
  struct Expected {
    Kind kind;
    Point location;
    int clickCount;
  };
  const Expected expected[] = {
      {Kind::leftMouseDown, {100, 50}, 1},  {Kind::leftMouseUp, {300, 50}, 1},
      {Kind::leftMouseDown, {500, 400}, 1}, {Kind::leftMouseUp, {500, 400}, 1},
      {Kind::leftMouseDown, {500, 400}, 1}, {Kind::leftMouseUp, {500, 400}, 1},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_EQ(events[i].location, expected[i].location);
    EXPECT_EQ(events[i].clickCount, expected[i].clickCount);
  }
  activity->setEventListener(nullptr);
  XCloseDisplay(display);
}

TEST(X11InputActivity, FurtherListenersHearEveryPressAndRightAndMiddleButtonsToo) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "Xvfb is not available";
  auto activity = X11InputActivity::open(server.name());
  ASSERT_TRUE(activity);
  std::mutex mutex;
  std::vector<DesktopEvent::Kind> first, second;
  activity->setEventListener([&](const DesktopEvent& event) {
    std::lock_guard lock(mutex);
    first.push_back(event.kind);
  });
  const uint64_t token = activity->addEventListener([&](const DesktopEvent& event) {
    std::lock_guard lock(mutex);
    second.push_back(event.kind);
  });
  Display* display = XOpenDisplay(server.name());
  ASSERT_TRUE(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const unsigned button : {3u, 2u, 4u, 1u}) {  // right, middle, a wheel turn, left
    XTestFakeButtonEvent(display, button, True, 0);
    XTestFakeButtonEvent(display, button, False, 0);
  }
  XFlush(display);
  using Kind = DesktopEvent::Kind;
  const std::vector<Kind> expected = {Kind::otherMouseDown, Kind::otherMouseDown,
                                      Kind::leftMouseDown, Kind::leftMouseUp};
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return second.size() >= expected.size();
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(second, expected) << "the wheel is no button press";
    EXPECT_EQ(first, expected);
  }
  activity->removeEventListener(token);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return first.size() >= expected.size() + 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(second.size(), expected.size()) << "a removed listener hears nothing more";
  activity->setEventListener(nullptr);
  XCloseDisplay(display);
}

TEST(X11InputActivity, ClickCountsGrowOnlyForQuickNearPresses) {
  struct Case {
    Point point;
    double time;
    int expected;
  };
  const Case cases[] = {
      {{10, 10}, 0.3, 3},  {{14, 14}, 0.4, 3},  {{15, 10}, 0.1, 1},
      {{10, 10}, 0.41, 1}, {{10, 10}, -0.1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(nextClickCount({10, 10}, 0, 2, c.point, c.time), c.expected);
  }
  EXPECT_EQ(nextClickCount({10, 10}, 0, 0, {10, 10}, 0.1), 1);
}

}  // namespace
}  // namespace torvik::platform
