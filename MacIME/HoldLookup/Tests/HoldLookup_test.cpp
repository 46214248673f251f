#include "MacIME/HoldLookup/HoldLookup.h"

#include <gtest/gtest.h>

#include "MacIME/HoldLookup/Tests/HoldLookupFakes.h"

namespace torvik {
namespace {

using platform::DesktopEvent;
using platform::Point;
using platform::Rect;
using testing::blockOf;
using testing::HoldLookupRig;

constexpr uint32_t kOption = HoldLookup::option;
constexpr uint32_t kCommand = HoldLookup::command;
constexpr uint32_t kShift = HoldLookup::shift;
constexpr uint32_t kFn = HoldLookup::function;

struct Step {
  uint32_t flags;
  double wait;
};

TEST(HoldLookup, TriggerTimingOnTheVirtualClock) {
  struct Case {
    const char* label;
    const char* key;
    std::vector<Step> steps;
    int activations;
    bool activeAtEnd;
  };
  const Case cases[] = {
      {"option held 0.5 s", "option", {{kOption, 0.5}, {0, 0.1}}, 1, false},
      {"option held 0.29 s", "option", {{kOption, 0.29}, {0, 0.4}}, 0, false},
      {"option with command",
       "option",
       {{kOption, 0.1}, {kOption | kCommand, 0.4}, {0, 0.1}},
       0,
       false},
      {"option with fn counts as option", "option", {{kOption | kFn, 0.5}}, 1, true},
      {"command while open closes",
       "option",
       {{kOption, 0.5}, {kOption | kCommand, 0.1}},
       1,
       false},
      {"fn held 0.5 s", "fn", {{kFn, 0.5}, {0, 0.1}}, 1, false},
      {"option in fn mode", "fn", {{kOption, 0.5}, {0, 0.1}}, 0, false},
      {"fn with option", "fn", {{kFn | kOption, 0.5}, {0, 0.1}}, 0, false},
      {"two taps 0.23 s apart",
       "doubleOption",
       {{kOption, 0.08}, {0, 0.15}, {kOption, 0.08}, {0, 0.1}},
       1,
       true},
      {"two taps 0.68 s apart",
       "doubleOption",
       {{kOption, 0.08}, {0, 0.6}, {kOption, 0.08}, {0, 0.1}},
       0,
       false},
      {"a spoiled tap neither counts nor restarts the interval",
       "doubleOption",
       {{kOption, 0.08},
        {0, 0.1},
        {kOption, 0.05},
        {kOption | kShift, 0.03},
        {0, 0.1},
        {kOption, 0.08},
        {0, 0.1}},
       1,
       true},
      {"another modifier while open does not close",
       "doubleOption",
       {{kOption, 0.08},
        {0, 0.15},
        {kOption, 0.08},
        {0, 0.1},
        {kOption, 0.05},
        {kOption | kShift, 0.05},
        {0, 0.1}},
       1,
       true},
      {"a clean tap while open closes",
       "doubleOption",
       {{kOption, 0.08}, {0, 0.15}, {kOption, 0.08}, {0, 0.1}, {kOption, 0.05}, {0, 0.1}},
       1,
       false},
      {"holding in double-tap mode", "doubleOption", {{kOption, 1.0}, {0, 0.1}}, 0, false},
      {"off", "off", {{kOption, 0.5}, {0, 0.1}}, 0, false},
      {"an unknown value acts as option", "alt", {{kOption, 0.5}}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HoldLookupRig rig(c.key);
    for (const Step& step : c.steps) rig.hold(step.flags, step.wait);
    EXPECT_EQ(rig.activations(), c.activations);
    EXPECT_EQ(rig.controller->active(), c.activeAtEnd);
    EXPECT_EQ(rig.overlay != nullptr && rig.overlay->visible(), c.activeAtEnd);
  }
}

TEST(HoldLookup, KeysAndButtonsSpoilAHoldAndEscapeCloses) {
  struct Case {
    const char* label;
    DesktopEvent event;
    int activations;
  };
  const Case cases[] = {
      {"a key typed while held", {.kind = DesktopEvent::Kind::keyDown, .keysym = 0x61}, 0},
      {"a left click while held", {.kind = DesktopEvent::Kind::leftMouseDown}, 0},
      {"a right click while held", {.kind = DesktopEvent::Kind::otherMouseDown}, 0},
      {"a release of the left button", {.kind = DesktopEvent::Kind::leftMouseUp}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HoldLookupRig rig;
    rig.hold(kOption, 0.1);
    rig.controller->handle(c.event);
    rig.loop.advanceBy(0.4);
    EXPECT_EQ(rig.activations(), c.activations);
  }

  HoldLookupRig rig;
  rig.hold(kOption, 0.5);
  ASSERT_TRUE(rig.controller->active());
  rig.popup->shown = true;
  rig.controller->handle({.kind = DesktopEvent::Kind::keyDown, .keysym = DesktopEvent::keyEscape});
  EXPECT_FALSE(rig.controller->active());
  EXPECT_FALSE(rig.overlay->visible());
  EXPECT_FALSE(rig.popup->visible()) << "Escape closes the overlay and the popup";
  // The release after Escape finds nothing open, and the next hold opens again.
  rig.hold(0, 0.1);
  rig.hold(kOption, 0.5);
  EXPECT_EQ(rig.activations(), 2);
}

TEST(HoldLookup, TheSettingTurnedOffClosesOnTheNextModifierChange) {
  HoldLookupRig rig;
  rig.hold(kOption, 0.5);
  ASSERT_TRUE(rig.controller->active());
  rig.setKey("off");
  rig.hold(kOption | kShift, 0.1);
  EXPECT_FALSE(rig.controller->active());
}

TEST(HoldLookup, ClicksOutsideThePopupCloseItAndClicksInsideDoNot) {
  HoldLookupRig rig;
  rig.popup->shown = true;
  rig.pointer = {150, 120};  // inside the popup's frame
  rig.controller->handle({.kind = DesktopEvent::Kind::leftMouseDown});
  EXPECT_TRUE(rig.popup->visible());
  rig.pointer = {900, 600};
  rig.controller->handle({.kind = DesktopEvent::Kind::leftMouseDown});
  EXPECT_FALSE(rig.popup->visible());
}

TEST(HoldLookup, DesktopModifiersFollowTheCommandKeySetting) {
  struct Case {
    const char* commandKey;
    const char* holdKey;
    uint32_t desktop;
    uint32_t flags;
  };
  const Case cases[] = {
      {"super", "option", DesktopEvent::alt, kOption},
      {"super", "option", DesktopEvent::super, kCommand},
      {"alt", "option", DesktopEvent::super, kOption},
      {"alt", "option", DesktopEvent::alt, kCommand},
      {"super", "option", DesktopEvent::control, HoldLookup::control},
      {"super", "fn", DesktopEvent::control, kFn},
      {"super", "fn", DesktopEvent::control | DesktopEvent::shift, kFn | kShift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandKey) + " " + c.holdKey);
    HoldLookupRig rig(c.holdKey);
    rig.settings->registerDefaults({{"commandKey", std::string(c.commandKey)}});
    EXPECT_EQ(rig.controller->flags(c.desktop), c.flags);
  }
}

TEST(HoldLookup, RecognitionFollowsThePointerIntoNewAreasOneAtATime) {
  HoldLookupRig rig;
  rig.pointer = {30, 400};  // near the left edge
  rig.hold(kOption, 0.5);
  ASSERT_EQ(rig.recognitions.size(), 1u);
  // Clipped to the screen at the left.
  EXPECT_EQ(rig.recognitions[0].area, (Rect{{0, 220}, {530, 360}}));
  EXPECT_TRUE(rig.controller->view().busy());

  // Moves while one runs collapse into the latest.
  rig.controller->ocrAround({900, 400});
  rig.controller->ocrAround({1000, 300});
  EXPECT_EQ(rig.recognitions.size(), 1u);

  // A word touching the screen's left edge stays; one touching the area's inner right edge goes.
  // Picture: 530 by 360 pixels, one per point.
  rig.recognitions[0].done(HoldLookup::Recognized{
      .blocks = {blockOf({{"edge", {{0, 100}, {40, 16}}}, {"inner", {{500, 100}, {29, 16}}}},
                         "edge inner")},
      .imageSize = {530, 360}});
  ASSERT_EQ(rig.controller->store().words.size(), 1u);
  EXPECT_EQ(rig.controller->store().words[0].text, "edge");
  // Screen (0, 320) to (40, 336) is view (0, 464) to (40, 480).
  EXPECT_EQ(rig.controller->store().words[0].rect, (Rect{{0, 464}, {40, 16}}));
  EXPECT_EQ(rig.controller->store().sentences.at(0), "edge inner");
  // The pending point went out: the latest one.
  ASSERT_EQ(rig.recognitions.size(), 2u);
  EXPECT_EQ(rig.recognitions[1].area, (Rect{{500, 120}, {780, 360}}));

  // A capture that fails leaves its area recorded, so the pointer inside it asks for nothing.
  rig.recognitions[1].done(std::nullopt);
  EXPECT_FALSE(rig.controller->view().busy());
  EXPECT_EQ(rig.controller->regions().size(), 2u);
  rig.controller->view().mouseMoved({0, 0}, {900, 300});
  EXPECT_EQ(rig.recognitions.size(), 2u);
  // Crossing out of the inner part of every area asks again.
  rig.controller->view().mouseMoved({0, 0}, {900, 760});
  EXPECT_EQ(rig.recognitions.size(), 3u);
}

TEST(HoldLookup, AnswersOfAClosedOrEarlierActivationAreDropped) {
  HoldLookupRig rig;
  rig.hold(kOption, 0.5);
  rig.hold(0, 0.1);  // closed
  ASSERT_EQ(rig.recognitions.size(), 1u);
  rig.hold(kOption, 0.5);  // opened again
  ASSERT_EQ(rig.recognitions.size(), 2u);
  rig.recognitions[0].done(HoldLookup::Recognized{
      .blocks = {blockOf({{"stale", {{400, 100}, {40, 16}}}}, "stale")}, .imageSize = {1000, 360}});
  EXPECT_TRUE(rig.controller->store().words.empty());
  EXPECT_TRUE(rig.controller->view().busy()) << "the current recognition still runs";
  EXPECT_TRUE(rig.controller->regions().empty());
}

TEST(HoldLookup, AClickPicksTheWordAndAReleaseDuringADragClosesAfterIt) {
  HoldLookupRig rig;
  rig.hold(kOption, 0.5);
  rig.recognitions[0].done(HoldLookup::Recognized{
      .blocks = {blockOf({{"hello", {{400, 180}, {50, 16}}}, {"world", {{460, 180}, {50, 16}}}},
                         "hello world")},
      .imageSize = {1000, 360}});
  // Screen area (140, 220)-(1140, 580); "hello" lies at screen (540, 400) to (590, 416), that is
  // view (540, 384) to (590, 400).
  HoldLookupView& view = rig.controller->view();
  view.mouseMoved({560, 392}, {560, 408});
  ASSERT_TRUE(view.hovered().has_value());
  EXPECT_EQ(view.cursor(), HoldLookupView::Cursor::iBeam);

  view.mouseDown({560, 392});
  view.mouseUp({561, 392});
  ASSERT_EQ(rig.popup->picks.size(), 1u);
  EXPECT_EQ(rig.popup->picks[0].words, std::vector<std::string>{"hello"});
  EXPECT_EQ(rig.popup->picks[0].sentence, "hello world");
  EXPECT_EQ(rig.popup->picks[0].anchor, (Rect{{540, 400}, {50, 16}}));
  EXPECT_TRUE(rig.controller->active()) << "a pick leaves the overlay open while the key is held";

  // The key goes up in the middle of a drag: the overlay stays until the button does.
  view.mouseDown({545, 392});
  rig.hold(0, 0.05);
  EXPECT_TRUE(rig.controller->active());
  view.mouseDragged({600, 392}, {600, 408});
  view.mouseUp({605, 392});
  ASSERT_EQ(rig.popup->picks.size(), 2u);
  EXPECT_EQ(rig.popup->picks[1].words, (std::vector<std::string>{"hello", "world"}));
  EXPECT_FALSE(rig.controller->active());
}

TEST(HoldLookup, AReleaseOverNothingAfterTheKeyWentUpStillCloses) {
  HoldLookupRig rig;
  rig.hold(kOption, 0.5);
  rig.controller->view().mouseDown({10, 10});
  rig.hold(0, 0.05);
  rig.controller->view().mouseUp({11, 10});
  EXPECT_TRUE(rig.popup->picks.empty());
  EXPECT_FALSE(rig.controller->active());
}

}  // namespace
}  // namespace torvik
