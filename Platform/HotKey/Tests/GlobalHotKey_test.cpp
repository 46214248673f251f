#include "HotKey/GlobalHotKey.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <memory>

// After Qt: Xlib defines macros (Bool, Status) that Qt's headers use as names.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include "Events/Testing/Xvfb.h"

namespace torvik::platform {
namespace {

constexpr uint32_t kChord = GlobalHotKey::kSuper | GlobalHotKey::kAlt;

// Presses the chord through XTest on a connection of its own.
void press(Display* d, const std::vector<KeySym>& keys) {
  for (const KeySym k : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *k), False, 0);
  }
  XSync(d, False);
}

// Runs Qt's events until `done` holds, or gives up after many turns.
bool pumpUntil(const std::function<bool()>& done, int turns = 400) {
  for (int i = 0; i < turns && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

TEST(GlobalHotKey, RunsTheActionForItsChordOnlyAndGivesWayToAnEarlierHolder) {
  Xvfb server;
  if (!server.ready()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.name(), 1);
  Display* other = XOpenDisplay(server.name());
  ASSERT_NE(other, nullptr);
  // Super and Alt are on Mod4 and Mod1 in the server's default keymap only with these keys.
  const std::vector<KeySym> chord = {XK_Super_L, XK_Alt_L, XK_t};

  // Another client holds the chord: refused, and the id is used up all the same.
  const Window root = DefaultRootWindow(other);
  const int t = XKeysymToKeycode(other, XK_t);
  XGrabKey(other, t, Mod4Mask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  int presses = 0;
  EXPECT_EQ(GlobalHotKey::make(XK_t, kChord, [&] { ++presses; }), nullptr);
  XUngrabKey(other, t, Mod4Mask | Mod1Mask, root);
  XSync(other, False);

  auto key = GlobalHotKey::make(XK_t, kChord, [&] { ++presses; });
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->id(), 2u);

  press(other, chord);
  EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));
  // Two presses run the action twice, in order.
  press(other, chord);
  press(other, chord);
  EXPECT_TRUE(pumpUntil([&] { return presses == 3; }));
  // Num Lock on: still the chord.
  press(other, {XK_Num_Lock});
  press(other, chord);
  EXPECT_TRUE(pumpUntil([&] { return presses == 4; }));
  press(other, {XK_Num_Lock});
  // The key without its modifiers, or with one more, is not the chord.
  press(other, {XK_t});
  press(other, {XK_Control_L, XK_Super_L, XK_Alt_L, XK_t});
  static_cast<void>(pumpUntil([] { return false; }, 30));
  EXPECT_EQ(presses, 4);

  // Released: the other client may take the chord again.
  key.reset();
  XGrabKey(other, t, Mod4Mask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace torvik::platform

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
