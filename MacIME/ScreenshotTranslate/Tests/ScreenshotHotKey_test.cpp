#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Events/Testing/Xvfb.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"

// After Qt: Xlib defines macros (Bool, Status) that Qt's headers use as names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace torvik::shottest {

std::shared_ptr<platform::ManualClock>& testClock() {
  static auto clock = std::make_shared<platform::ManualClock>();
  return clock;
}

namespace {

// Moves the main queue's clock and lets its timer look again.
void advance(double seconds) {
  testClock()->advance(seconds);
  platform::mainQueue().async([] {});
}

void pressChord(Display* d) {
  const std::vector<KeySym> keys = {XK_Super_L, XK_Alt_L, XK_t};
  for (const KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, 0);
  }
  XSync(d, False);
}

TEST(ScreenshotHotKey, RetriesEveryTwentySecondsAndReadsTheSwitchAtEachPress) {
  platform::Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.name(), 1);
  Display* other = XOpenDisplay(server.name());
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  const int t = XKeysymToKeycode(other, XK_t);
  XGrabKey(other, t, Mod4Mask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Fixture f;
  f.shots->registerHotKey();
  EXPECT_FALSE(f.shots->hotKeyHeld());
  advance(19);
  pumpUntil([] { return false; }, 20);
  EXPECT_FALSE(f.shots->hotKeyHeld());
  // Freed: the next attempt, 20 s after the first, takes it.
  XUngrabKey(other, t, Mod4Mask | Mod1Mask, root);
  XSync(other, False);
  advance(1.5);
  ASSERT_TRUE(pumpUntil([&] { return f.shots->hotKeyHeld(); }));

  pressChord(other);
  EXPECT_TRUE(pumpUntil([&] { return f.picks == 1; }));
  static_cast<void>(f.settings->setBool("screenshotTranslate", false));
  pressChord(other);
  pumpUntil([] { return false; }, 30);
  EXPECT_EQ(f.picks, 1);
  static_cast<void>(f.settings->setBool("screenshotTranslate", true));
  pressChord(other);
  EXPECT_TRUE(pumpUntil([&] { return f.picks == 2; }));
  f.shots.reset();
  XCloseDisplay(other);
}

}  // namespace
}  // namespace torvik::shottest
