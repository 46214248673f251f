#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "Foundation/Geometry.h"
#include "MacIME/InputController/SeamSlot.h"

namespace torvik {

// A screenshot the screenshot bar acts on: a picture already in memory, a new capture file
// another tool wrote, or a region of the screen the user selected in another tool's overlay
// (y-up desktop points; captured when an action runs).
struct DetectedShot {
  enum class Kind { image, file, region };
  Kind kind = Kind::region;
  QImage image{};
  std::filesystem::path file{};
  platform::Rect region{};

  [[nodiscard]] static DetectedShot ofImage(QImage image) {
    return {.kind = Kind::image, .image = std::move(image)};
  }
  [[nodiscard]] static DetectedShot ofFile(std::filesystem::path file) {
    return {.kind = Kind::file, .file = std::move(file)};
  }
  [[nodiscard]] static DetectedShot ofRegion(const platform::Rect& region) {
    return {.kind = Kind::region, .region = region};
  }
};

// The screenshot bar beside a screenshot, and its six actions on it: translate (the translate
// card), whole-image translation (the image window), extract text, summary (the card), ask AI
// (the companion app's Ask window) and close. The watch of other screenshot tools shows it with
// showBar(); each action captures or loads the shot off the main thread, then hides the bar and
// opens its result next to where the bar was. The base class answers as a process without the
// bar would. The screenshot feature installs its own with setShared() at start-up.
//
// Threads: main thread only.
class ScreenshotBarFlows {
 public:
  virtual ~ScreenshotBarFlows() = default;
  [[nodiscard]] static ScreenshotBarFlows& shared() { return *seam::slot<ScreenshotBarFlows>(); }
  // Null restores the inert default.
  static void setShared(std::shared_ptr<ScreenshotBarFlows> flows) {
    seam::install(std::move(flows));
  }

  // Makes `shot` the pending shot and shows the bar beside `anchor` (y-up desktop points, the
  // shot's region on screen or the point it was noticed at): below it, 8 points apart, above it
  // when there is no room below. The bar stays until an action's result is ready, its close
  // button, or hideBar(). An action leaves the pending shot in place, so pressing another button
  // of a bar still shown acts on the same shot.
  virtual void showBar(DetectedShot shot, const platform::Rect& anchor) {
    static_cast<void>(shot);
    static_cast<void>(anchor);
  }
  // Hides the bar (the shot stays pending).
  virtual void hideBar() {}
  [[nodiscard]] virtual bool barVisible() const { return false; }
  // The bar's frame on screen in y-up desktop points; none while hidden.
  [[nodiscard]] virtual std::optional<platform::Rect> barFrame() const { return std::nullopt; }
  [[nodiscard]] virtual const std::optional<DetectedShot>& pendingShot() const {
    static const std::optional<DetectedShot> none;
    return none;
  }

  // Run on the main thread once a region shot's action has captured the region, so the other
  // tool's selection overlay can be sent away (never before the capture). Set by the watch of
  // other tools; empty: nothing is dismissed.
  virtual void setDismissShotTool(std::function<void()> dismiss) { static_cast<void>(dismiss); }
};

// The own-capture mark and the capture-file signal, for the watch of other screenshot tools.
// Main thread only.
namespace ShotSignals {

inline constexpr double kDistantPast = -std::numeric_limits<double>::infinity();
inline constexpr double kDistantFuture = std::numeric_limits<double>::infinity();
// How long after an own capture the watch stays quiet.
inline constexpr double kOwnCaptureQuietSeconds = 3;

// Wall-clock seconds (platform::Clock::now()): kDistantPast before any own capture,
// kDistantFuture while one runs, afterwards the moment it ended.
inline double& ownCaptureAt() {
  static double at = kDistantPast;
  return at;
}
// Whether the watch should not scan at `now`: an own capture runs or ended under 3 s ago.
[[nodiscard]] inline bool ownCaptureQuiet(double now) {
  return now - ownCaptureAt() < kOwnCaptureQuietSeconds;
}

// What a new capture file under the pictures folder leads to; the capture-file watch calls it
// with the file, finished and of bounded size. By default the bar shows the file beside the
// pointer (`pointer`, y-up desktop points); the watch of other tools may install its own.
using CaptureFileHandler =
    std::function<void(const std::filesystem::path& file, const platform::Rect& pointer)>;
inline CaptureFileHandler& captureFileHandler() {
  static CaptureFileHandler handler = [](const std::filesystem::path& file,
                                         const platform::Rect& pointer) {
    ScreenshotBarFlows::shared().showBar(DetectedShot::ofFile(file), pointer);
  };
  return handler;
}

// Run when the setting "screenshotBar" is switched off, after the capture-file watch stopped and
// the bar was hidden, so the watch of other tools drops its poll and what it had found. Empty:
// nothing more to stop.
inline std::function<void()>& watchStopped() {
  static std::function<void()> stopped;
  return stopped;
}

}  // namespace ShotSignals

}  // namespace torvik
