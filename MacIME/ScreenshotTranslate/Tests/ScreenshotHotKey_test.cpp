#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Events/Testing/X11ChordClient.h"
#include "Events/Testing/Xvfb.h"
#include "MacIME/ScreenshotTranslate/Tests/ShotFixture.h"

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

constexpr uint32_t kSuperL = 0xffeb;  // XK_Super_L
constexpr uint32_t kAltL = 0xffe9;    // XK_Alt_L
constexpr uint32_t kChordModifiers = ScreenshotTranslation::kHotKeyModifiers;

void pressChord(platform::X11ChordClient& other) {
  other.press({kSuperL, kAltL, ScreenshotTranslation::kHotKeySym});
}

TEST(ScreenshotHotKey, RetriesEveryTwentySecondsAndReadsTheSwitchAtEachPress) {
  platform::Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.name(), 1);
  platform::X11ChordClient other(server.name());
  ASSERT_TRUE(other.connected());
  other.grab(ScreenshotTranslation::kHotKeySym, kChordModifiers);

  Fixture f;
  f.shots->registerHotKey();
  EXPECT_FALSE(f.shots->hotKeyHeld());
  advance(19);
  pumpUntil([] { return false; }, 20);
  EXPECT_FALSE(f.shots->hotKeyHeld());
  // Freed: the next attempt, 20 s after the first, takes it.
  other.ungrab(ScreenshotTranslation::kHotKeySym, kChordModifiers);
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
}

}  // namespace
}  // namespace torvik::shottest
