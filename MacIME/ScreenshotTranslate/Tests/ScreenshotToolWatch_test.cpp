#include "MacIME/ScreenshotTranslate/ScreenshotToolWatch.h"

#include <gtest/gtest.h>

#include "Foundation/ManualRunLoop.h"

namespace torvik {
namespace {

using platform::DesktopEvent;
using platform::Point;
using platform::Rect;

struct FakeBar final : ScreenshotBarFlows {
  std::vector<Rect> shown;
  int hides = 0;
  bool visible = false;
  Rect frame{};
  std::optional<DetectedShot> pending;
  void showBar(DetectedShot shot, const Rect& anchor) override {
    shown.push_back(anchor);
    visible = true;
    frame = {{anchor.minX(), anchor.minY() - 40}, {300, 32}};
    pending = std::move(shot);
  }
  void hideBar() override {
    ++hides;
    visible = false;
  }
  [[nodiscard]] bool barVisible() const override { return visible; }
  [[nodiscard]] std::optional<Rect> barFrame() const override {
    return visible ? std::optional<Rect>(frame) : std::nullopt;
  }
  [[nodiscard]] const std::optional<DetectedShot>& pendingShot() const override { return pending; }
};

// The watch over one 1280 by 800 screen on virtual time, with a scripted window list, pointer
// and button.
struct Rig {
  platform::ManualRunLoop loop;
  std::shared_ptr<platform::SettingsStore> settings =
      std::make_shared<platform::SettingsStore>("", "shotwatch-test");
  FakeBar bar;
  bool down = false;
  Point pointer{};
  std::optional<ShotOverlay> overlay;
  int scans = 0;
  int escapes = 0;
  bool toolHasKeyboard = true;
  bool busy = false;
  std::vector<Point> forwarded;
  std::shared_ptr<ScreenshotToolWatch> watch;

  Rig() {
    loop.installAsMainQueue();
    settings->registerDefaults({{"screenshotBar", true}});
    ShotSignals::ownCaptureAt() = ShotSignals::kDistantPast;
    ScreenshotToolWatch::Environment environment;
    environment.settings = settings;
    environment.clock = loop.clock();
    environment.leftButtonDown = [this] { return down; };
    environment.pointer = [this] { return pointer; };
    environment.scan = [this] {
      ++scans;
      return overlay;
    };
    environment.sendEscape = [this](const ShotOverlay&) {
      if (!toolHasKeyboard) return false;
      ++escapes;
      return true;
    };
    environment.bar = &bar;
    environment.barBusy = [this] { return busy; };
    environment.forwardClick = [this](Point p) { forwarded.push_back(p); };
    watch = std::make_shared<ScreenshotToolWatch>(std::move(environment));
  }

  void press(Point p) {
    watch->handle({.kind = DesktopEvent::Kind::leftMouseDown}, p);
    pointer = p;
    down = true;
  }
  void toolUp() { overlay = ShotOverlay{.fullScreen = true, .owner = "flameshot", .pid = 42}; }
  // A drag on a followed overlay, in steps the fast poll sees.
  void drag(Point from, Point to) {
    pointer = from;
    down = true;
    loop.advanceBy(0.05);
    pointer = to;
    loop.advanceBy(0.05);
    down = false;
    loop.advanceBy(0.05);
  }
};

TEST(ScreenshotToolWatch, ArmingAndTheSlowPollsEnd) {
  struct Case {
    const char* label;
    std::vector<std::pair<double, double>> arms;  // at, seconds
    double endsAt;
  };
  const Case cases[] = {
      {"one press", {{0, 3}}, 3},
      {"3 s, then 4 s a second later", {{0, 3}, {1, 4}}, 5},
      {"4 s, then 3 s a second later", {{0, 4}, {1, 3}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    const double start = rig.loop.clock()->monotonic();
    double at = 0;
    for (const auto& [when, seconds] : c.arms) {
      rig.loop.advanceBy(when - at);
      at = when;
      rig.watch->armShotWatch(seconds);
    }
    EXPECT_DOUBLE_EQ(rig.watch->shotWatchUntil() - start, c.endsAt);
    EXPECT_TRUE(rig.watch->polling());
    rig.loop.advanceBy(c.endsAt - at - 0.15);
    EXPECT_TRUE(rig.watch->polling());
    rig.loop.advanceBy(0.3);
    EXPECT_FALSE(rig.watch->polling());
  }
}

TEST(ScreenshotToolWatch, WhatArmsTheWatch) {
  struct Case {
    const char* label;
    DesktopEvent event;
    bool arms;
  };
  const Case cases[] = {
      {"a left press", {.kind = DesktopEvent::Kind::leftMouseDown}, true},
      {"Control held",
       {.kind = DesktopEvent::Kind::flagsChanged, .modifiers = DesktopEvent::control},
       true},
      {"Shift alone",
       {.kind = DesktopEvent::Kind::flagsChanged, .modifiers = DesktopEvent::shift},
       false},
      {"Shift and Super",
       {.kind = DesktopEvent::Kind::flagsChanged,
        .modifiers = DesktopEvent::shift | DesktopEvent::super},
       true},
      {"a plain key", {.kind = DesktopEvent::Kind::keyDown, .keysym = 0x61}, false},
      {"Print with Super",
       {.kind = DesktopEvent::Kind::keyDown, .keysym = 0xff61, .modifiers = DesktopEvent::super},
       true},
      {"a right press", {.kind = DesktopEvent::Kind::otherMouseDown}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.watch->handle(c.event, {});
    EXPECT_EQ(rig.watch->polling(), c.arms);
  }
  Rig off;
  off.settings->registerDefaults({{"screenshotBar", false}});
  off.watch->handle({.kind = DesktopEvent::Kind::leftMouseDown}, {});
  EXPECT_FALSE(off.watch->polling()) << "the setting off arms nothing";
}

TEST(ScreenshotToolWatch, PollRatesFollowTheOverlay) {
  Rig rig;
  rig.watch->armShotWatch(3);
  rig.loop.advanceBy(0.95);
  EXPECT_EQ(rig.scans, 3) << "every third slow tick while the button is up";
  rig.down = true;
  rig.loop.advanceBy(0.5);
  EXPECT_EQ(rig.scans, 8) << "every slow tick while it is down";
  rig.down = false;
  rig.toolUp();
  rig.loop.advanceBy(0.1);
  ASSERT_TRUE(rig.watch->shotPollFast());
  const int before = rig.scans;
  rig.loop.advanceBy(1.0);
  EXPECT_NEAR(rig.scans - before, 10, 1) << "every sixth fast tick";
  // Held past the slow watch's end: the fast poll never expires by itself.
  rig.loop.advanceBy(5);
  EXPECT_TRUE(rig.watch->shotPollFast());
  // One miss is not enough; two end the following, and the slow poll ends 2 s later.
  rig.overlay.reset();
  rig.loop.advanceBy(0.05);
  EXPECT_TRUE(rig.watch->shotOverlayNow().has_value());
  rig.loop.advanceBy(0.2);
  EXPECT_FALSE(rig.watch->shotOverlayNow().has_value());
  EXPECT_FALSE(rig.watch->shotPollFast());
  rig.loop.advanceBy(2.2);
  EXPECT_FALSE(rig.watch->polling());
  EXPECT_TRUE(rig.watch->toolAtWork()) << "seen under 7 s ago";
  rig.loop.advanceBy(5);
  EXPECT_FALSE(rig.watch->toolAtWork());
}

TEST(ScreenshotToolWatch, NoScanDuringAndJustAfterAnOwnCapture) {
  Rig rig;
  rig.toolUp();
  ShotSignals::ownCaptureAt() = ShotSignals::kDistantFuture;
  rig.watch->armShotWatch(10);
  rig.loop.advanceBy(1);
  EXPECT_EQ(rig.scans, 0);
  ShotSignals::ownCaptureAt() = rig.loop.clock()->now();
  rig.loop.advanceBy(2.8);
  EXPECT_EQ(rig.scans, 0);
  rig.loop.advanceBy(0.5);
  EXPECT_GT(rig.scans, 0);
  EXPECT_TRUE(rig.watch->shotOverlayNow().has_value());
  ShotSignals::ownCaptureAt() = ShotSignals::kDistantPast;
}

TEST(ScreenshotToolWatch, TheFirstDragIsMeasuredFromARecentPress) {
  struct Case {
    const char* label;
    double pressAge;
    Rect region;
  };
  const Case cases[] = {
      {"pressed 1 s before first sight", 1.0, {{100, 100}, {200, 150}}},
      {"pressed 2 s before", 2.0, {{250, 200}, {50, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.press({100, 100});
    rig.down = false;
    rig.loop.advanceBy(c.pressAge - 0.25);
    rig.pointer = {250, 200};
    rig.down = true;
    rig.toolUp();
    rig.loop.advanceBy(0.35);  // first sight, the button held
    ASSERT_TRUE(rig.watch->shotPollFast());
    rig.pointer = {300, 250};
    rig.down = false;
    rig.loop.advanceBy(0.05);
    ASSERT_EQ(rig.bar.shown.size(), 1u);
    EXPECT_EQ(rig.bar.shown[0], c.region);
    EXPECT_EQ(rig.bar.pending->kind, DetectedShot::Kind::region);
  }
}

TEST(ScreenshotToolWatch, ADragOnAFollowedOverlayBeginsWhereTheDesktopSawThePress) {
  Rig rig;
  rig.watch->armShotWatch(3);
  rig.toolUp();
  rig.loop.advanceBy(0.35);
  ASSERT_TRUE(rig.watch->shotPollFast());
  // The press arrives from the desktop's events; the poll's first look finds the pointer moved on.
  rig.press({100, 100});
  rig.pointer = {160, 130};
  rig.loop.advanceBy(0.02);
  rig.pointer = {300, 250};
  rig.down = false;
  rig.loop.advanceBy(0.05);
  ASSERT_EQ(rig.bar.shown.size(), 1u);
  EXPECT_EQ(rig.bar.shown[0], (Rect{{100, 100}, {200, 150}}));
}

TEST(ScreenshotToolWatch, RegionGestures) {
  const ShotOverlay tool{.fullScreen = true, .owner = "flameshot"};
  const Rect region{{100, 100}, {200, 100}};
  struct Case {
    const char* label;
    Point down, up;
    std::optional<Rect> regionAfter;
    size_t barsShown;  // after the first region's
  };
  const Case cases[] = {
      {"the middle moves it", {200, 150}, {230, 140}, Rect{{130, 90}, {200, 100}}, 1},
      {"10 points inside the left edge widens it",
       {110, 150},
       {80, 150},
       Rect{{70, 100}, {230, 100}},
       1},
      {"the top right corner", {295, 195}, {305, 215}, Rect{{100, 100}, {210, 120}}, 1},
      {"far away on another tool's overlay changes nothing", {500, 500}, {600, 600}, region, 0},
      {"a resize to 5 points wide keeps the bar's last region",
       {105, 150},
       {300, 150},
       Rect{{295, 100}, {5, 100}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.watch->regionGesture({100, 100}, {300, 200}, tool);
    ASSERT_EQ(rig.watch->regionRect(), region);
    rig.watch->regionGesture(c.down, c.up, tool);
    EXPECT_EQ(rig.watch->regionRect(), c.regionAfter);
    EXPECT_EQ(rig.bar.shown.size(), 1 + c.barsShown);
  }
  struct First {
    const char* label;
    Point down, up;
    bool region;
  };
  const First firsts[] = {
      {"8 by 20 gives nothing", {10, 10}, {18, 30}, false},
      {"9 by 9 gives a region", {10, 10}, {19, 19}, true},
  };
  for (const First& c : firsts) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.watch->regionGesture(c.down, c.up, tool);
    EXPECT_EQ(rig.watch->regionRect().has_value(), c.region);
    EXPECT_EQ(rig.bar.shown.size(), c.region ? 1u : 0u);
  }
}

TEST(ScreenshotToolWatch, TheBarWhenTheOverlayGoes) {
  struct Case {
    const char* label;
    bool pressBarJustBefore;
    bool busy;
    bool barStays;
  };
  const Case cases[] = {
      {"pressed 0.5 s before", true, false, true},
      {"an action at work", false, true, true},
      {"otherwise", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    rig.watch->armShotWatch(3);
    rig.toolUp();
    rig.loop.advanceBy(0.35);
    rig.drag({100, 100}, {300, 250});
    ASSERT_TRUE(rig.bar.visible);
    rig.busy = c.busy;
    if (c.pressBarJustBefore) {
      rig.watch->handle({.kind = DesktopEvent::Kind::leftMouseDown}, {150, 80});
    }
    rig.overlay.reset();
    rig.loop.advanceBy(0.25);
    EXPECT_FALSE(rig.watch->shotOverlayNow().has_value());
    EXPECT_EQ(rig.bar.visible, c.barStays);
  }
}

TEST(ScreenshotToolWatch, ABarClickTheOverlayTookIsForwardedOnce) {
  Rig rig;
  rig.watch->armShotWatch(3);
  rig.toolUp();
  rig.loop.advanceBy(0.35);
  rig.drag({100, 300}, {300, 450});
  ASSERT_TRUE(rig.bar.visible);
  const Point onBar{150, 280};  // the fake bar lies 40 points under the region's origin
  ASSERT_TRUE(rig.bar.frame.contains(onBar));
  rig.drag(onBar, onBar);
  EXPECT_TRUE(rig.forwarded.empty()) << "not before 0.12 s";
  rig.loop.advanceBy(0.15);
  ASSERT_EQ(rig.forwarded.size(), 1u);
  EXPECT_EQ(rig.forwarded[0], onBar);
  EXPECT_EQ(rig.bar.shown.size(), 1u) << "a press on the bar is no region gesture";

  // The bar's own window got the press: nothing is replayed.
  rig.watch->noteBarPress();
  rig.drag(onBar, onBar);
  rig.loop.advanceBy(0.15);
  EXPECT_EQ(rig.forwarded.size(), 1u);
}

TEST(ScreenshotToolWatch, EscapeGoesOnlyToAToolThatHasTheKeyboardAndIsRetriedOnce) {
  Rig rig;
  rig.toolUp();
  rig.watch->dismissShotTool(true);
  EXPECT_EQ(rig.escapes, 1);
  EXPECT_GT(rig.watch->swallowEscUntil(), rig.loop.clock()->monotonic());
  rig.loop.advanceBy(0.5);
  EXPECT_EQ(rig.escapes, 2) << "the tool ignored the first";
  rig.loop.advanceBy(1);
  EXPECT_EQ(rig.escapes, 2) << "no third";

  Rig closes;
  closes.toolUp();
  closes.watch->dismissShotTool(true);
  closes.overlay.reset();
  closes.loop.advanceBy(0.5);
  EXPECT_EQ(closes.escapes, 1);

  Rig elsewhere;
  elsewhere.toolUp();
  elsewhere.toolHasKeyboard = false;
  elsewhere.watch->dismissShotTool(true);
  EXPECT_LE(elsewhere.watch->swallowEscUntil(), elsewhere.loop.clock()->monotonic())
      << "with no Esc sent, the user's next Esc is theirs";
  elsewhere.loop.advanceBy(0.5);
  EXPECT_EQ(elsewhere.escapes, 0);
}

TEST(ScreenshotToolWatch, SwitchedOffTheWatchStopsAndTheBarGoes) {
  Rig rig;
  rig.watch->armShotWatch(3);
  rig.toolUp();
  rig.loop.advanceBy(0.35);
  rig.drag({100, 100}, {300, 250});
  ASSERT_TRUE(rig.bar.visible);
  rig.settings->registerDefaults({{"screenshotBar", false}});
  rig.watch->updateScreenshotWatch();
  EXPECT_FALSE(rig.watch->polling());
  EXPECT_FALSE(rig.watch->shotOverlayNow().has_value());
  EXPECT_FALSE(rig.bar.visible);
  const int scans = rig.scans;
  rig.loop.advanceBy(1);
  EXPECT_EQ(rig.scans, scans);
}

}  // namespace
}  // namespace torvik
