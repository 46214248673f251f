#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Events/InputActivity.h"
#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Geometry.h"
#include "Foundation/SettingsStore.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarFlows.h"
#include "MacIME/ScreenshotTranslate/ScreenshotToolScan.h"

namespace torvik {

// The watch for other programs' screenshot tools. It is idle until an input that may start one
// (a left press, a modifier chord, a key with modifiers) arms it; then it scans the window list
// every 0.3 s (every 0.1 s while the left button is down) for a few seconds. While a tool's
// full-screen overlay is up it follows the left button 60 times a second, learns the region the
// user drags (and moves or resizes it by its middle or its 12-point edge band) and offers the
// screenshot bar just above it. A bar action captures the region and closes the tool with Esc,
// sent only while the tool holds the keyboard focus or a keyboard grab.
//
// Points are y-up desktop points. Times are the clock's monotonic seconds; the poll runs on the
// main queue. Main thread only.
class ScreenshotToolWatch final : public std::enable_shared_from_this<ScreenshotToolWatch> {
 public:
  struct Environment {
    // "screenshotBar" and "screenshotToolNames"; null: the input method's settings.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    std::shared_ptr<const platform::Clock> clock = nullptr;
    // The left button now and the pointer (desktop points).
    std::function<bool()> leftButtonDown = nullptr;
    std::function<platform::Point()> pointer = nullptr;
    // The overlay on screen now (ShotToolScan over the window list).
    std::function<std::optional<ShotOverlay>()> scan = nullptr;
    // The translate card's frame while it is shown.
    std::function<std::optional<platform::Rect>()> cardFrame = nullptr;
    // Sends Esc to the overlay's tool when it holds the keyboard focus or grab; false when it was
    // not sent.
    std::function<bool(const ShotOverlay&)> sendEscape = nullptr;
    // The screenshot bar (borrowed for the watch's life); null: ScreenshotBarFlows::shared().
    ScreenshotBarFlows* bar = nullptr;
    // Whether a bar action is at work; null: none is.
    std::function<bool()> barBusy = nullptr;
    // A click the overlay took from the bar, replayed into the bar at `p`; null: dropped.
    std::function<void(platform::Point p)> forwardClick = nullptr;
  };

  static constexpr double kSlowTick = 0.1;
  static constexpr double kFastTick = 1.0 / 60;
  static constexpr double kArmPress = 3;
  static constexpr double kArmChord = 4;
  static constexpr double kSwallowEscSeconds = 0.6;

  explicit ScreenshotToolWatch(Environment environment);
  ~ScreenshotToolWatch();
  ScreenshotToolWatch(const ScreenshotToolWatch&) = delete;
  ScreenshotToolWatch& operator=(const ScreenshotToolWatch&) = delete;

  // One event the desktop saw: presses and chords arm the watch; a press is remembered.
  void handle(const platform::DesktopEvent& event, platform::Point p);
  // Keeps the watch running at least `seconds` from now (nothing while "screenshotBar" is off).
  void armShotWatch(double seconds);
  // One tick of the poll.
  void shotPollFired();
  // Applies a finished drag on the followed overlay to the region.
  void regionGesture(platform::Point down, platform::Point up, const ShotOverlay& overlay);
  // Shows the bar for the region `rect`.
  void showRegionBar(const platform::Rect& rect, const std::string& owner);
  // Closes the tool's overlay with Esc; with `retry`, once more 0.4 s later if it is still up.
  void dismissShotTool(bool retry);
  // The setting was switched: off stops the watch and hides the bar.
  void updateScreenshotWatch();

  [[nodiscard]] bool polling() const { return polling_; }
  [[nodiscard]] bool shotPollFast() const { return shotPollFast_; }
  [[nodiscard]] const std::optional<ShotOverlay>& shotOverlayNow() const { return overlayNow_; }
  [[nodiscard]] const std::optional<platform::Rect>& regionRect() const { return regionRect_; }
  [[nodiscard]] double shotWatchUntil() const { return watchUntil_; }
  [[nodiscard]] double lastShotSignalAt() const { return lastSignalAt_; }
  [[nodiscard]] double swallowEscUntil() const { return swallowEscUntil_; }
  // Another tool is at work: its overlay is followed, or it was seen within the last 7 s.
  [[nodiscard]] bool toolAtWork() const { return shotPollFast_ || now() - lastSignalAt_ < 7; }
  // The bar's own window got a press (its widget says so).
  void noteBarPress() { barRealDownAt_ = barPressAt_ = now(); }

 private:
  void setShotPoll(bool fast);
  void scanStep(bool buttonDown);
  void track(bool buttonDown);
  [[nodiscard]] double now() const;
  [[nodiscard]] platform::SettingsStore& settings() const;
  [[nodiscard]] ScreenshotBarFlows& bar() const;
  [[nodiscard]] bool barShown() const;

  Environment env_;
  platform::WorkItem timer_;
  bool polling_ = false;
  bool shotPollFast_ = false;
  int64_t tick_ = 0;
  double watchUntil_ = -1e300;
  std::optional<ShotOverlay> overlayNow_;
  int overlayMisses_ = 0;
  std::optional<platform::Rect> regionRect_;
  bool pollWasDown_ = false;
  platform::Point pollDown_{};
  bool pollDownOnBar_ = false;
  bool pollIgnore_ = false;
  double barPressAt_ = -1e300;
  double barRealDownAt_ = -1e300;
  double lastSignalAt_ = -1e300;
  double swallowEscUntil_ = -1e300;
  platform::Point downPoint_{};
  double downAt_ = -1e300;
};

}  // namespace torvik
