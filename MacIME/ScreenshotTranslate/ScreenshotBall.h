#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/Geometry.h"
#include "Foundation/SettingsStore.h"

namespace torvik {

// The screenshot ball: a round green button 40 points across that floats above ordinary windows.
// A click (a press and release that did not drag) starts the whole-image screenshot translation;
// a drag moves it, and the place it is dropped at is stored under "screenshotBallX" and
// "screenshotBallY" (its bottom-left corner, y up from the bottom of the primary screen).
//
// Threads: main thread.
class ScreenshotBall {
 public:
  static constexpr double kSide = 40;

  // The origin `p` (y up) unchanged when the ball's centre lies in one of `visibleFrames`
  // (y up); otherwise 20 points from the right edge of `mainVisible` (the main screen's visible
  // frame, or 0, 0, 1440, 900 without one), the ball's top 220 points below its top. Pure.
  [[nodiscard]] static platform::Point clamped(platform::Point p,
                                               const std::vector<platform::Rect>& visibleFrames,
                                               std::optional<platform::Rect> mainVisible);
  // The stored origin, clamped; the default place when none is stored. Pure over its inputs.
  [[nodiscard]] static platform::Point savedOrigin(const platform::SettingsStore& settings,
                                                   const std::vector<platform::Rect>& visibleFrames,
                                                   std::optional<platform::Rect> mainVisible);

  // `settings` (borrowed, outlives the ball) receives the dropped places.
  ScreenshotBall(std::shared_ptr<platform::SettingsStore> settings, std::function<void()> onClick);
  ~ScreenshotBall();

  // Places the ball at its clamped current origin and shows it without taking the focus.
  void show();
  void hide();
  [[nodiscard]] bool visible() const;
  [[nodiscard]] QWidget& window() const;

 private:
  class View;
  std::shared_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<View> view_;
};

}  // namespace torvik
