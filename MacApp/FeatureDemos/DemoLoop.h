#pragma once

#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Clock.h"

class QPainter;

namespace torvik {

// A fixed demo time (seconds) for every demo of the process; the snapshot mode sets it while it
// draws demos. Main thread only.
namespace DemoClock {
[[nodiscard]] std::optional<double> still();
void setStill(std::optional<double> seconds);
}  // namespace DemoClock

// How a demo chooses the moment it shows.
enum class DemoMode {
  fixed,    // a fixed time (the loop's own, else DemoClock::still()) is shown, nothing runs
  resting,  // no fixed time and no start of play: the outcome frame, cycle − 0.4 s
  playing,  // runs from the start of play, looping every cycle
};

struct DemoFrame {
  DemoMode mode = DemoMode::resting;
  double time = 0;  // seconds within the cycle (a negative fixed time keeps its sign)

  friend bool operator==(const DemoFrame&, const DemoFrame&) = default;
};

// The frame shown while a demo is neither fixed nor playing: `cycle` − 0.4 s.
[[nodiscard]] double restFrame(double cycle);

// The moment to draw, first match wins: a fixed time (`demoTime`, else `still`) reduced by the
// floating-point remainder of `cycle`; no start of play: the rest frame; else the seconds since
// `playingSince` on the same timeline as `now`, raised to 0 when negative, modulo `cycle`.
[[nodiscard]] DemoFrame demoFrame(double cycle, std::optional<double> demoTime,
                                  std::optional<double> still, std::optional<double> playingSince,
                                  double now);

// Whether a demo's redraw timer runs: only while it plays, its widget is shown and some window
// of the app can be seen.
[[nodiscard]] bool demoTicks(DemoMode mode, bool shown, bool appVisible);

// Redraws per second of a playing demo, at most.
inline constexpr int kDemoFramesPerSecond = 30;

// Whether any window of the app can be seen: some top-level window is shown, not minimised and
// exposed (mapped and not fully covered, as far as the window system tells). Re-read on every
// expose, show, hide and window-state event of a window; `changed` is emitted only when the
// value really changes.
//
// Threads: main thread. Made on first use; lives until the process ends.
class AppVisibility final : public QObject {
  Q_OBJECT

 public:
  [[nodiscard]] static AppVisibility& shared();

  [[nodiscard]] bool visible() const { return visible_; }
  // Sets the value as the window system would (tests); emits `changed` when it differs.
  void setVisibleForTesting(bool visible) { store(visible); }

 signals:
  void changed(bool visible);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppVisibility();
  void update();
  void store(bool visible);

  bool visible_ = true;
  bool pending_ = false;
};

// One demo: its loop length and the drawing of one moment. `paint` draws the scene in the
// colours of `palette` onto a stage `width` points wide and DemoLoop::kStageHeight high whose
// top-left corner is the painter's origin; it must depend on nothing but the time and the demo's
// own fixed arguments.
struct DemoScene {
  double cycle = 1;
  std::function<void(QPainter& painter, const QPalette& palette, double width, double t)> paint;
};

// Draws `scene` at `t` on its stage (backdrop, clip and edge included) into `painter`, whose
// origin is the stage's top-left corner.
void paintDemoStage(QPainter& painter, const QPalette& palette, const DemoScene& scene,
                    double width, double t);

// A demo on its stage: still (a fixed time or the rest frame) or playing from a start of play.
// While it plays, is shown and the app can be seen, a timer redraws it at most
// kDemoFramesPerSecond times a second; otherwise no timer runs and the last frame stays.
//
// Threads: main thread. Times are seconds on the clock's monotonic timeline.
class DemoLoop final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStageHeight = 150;

  explicit DemoLoop(DemoScene scene, QWidget* parent = nullptr,
                    std::shared_ptr<const platform::Clock> clock = platform::Clock::system());

  // A fixed time to show (none: rest or play).
  void setDemoTime(std::optional<double> seconds);
  // The start of play (none: rest). Setting or clearing it switches at once.
  void setPlayingSince(std::optional<double> monotonicSeconds);
  [[nodiscard]] std::optional<double> playingSince() const { return playingSince_; }

  // The moment drawn now.
  [[nodiscard]] DemoFrame frame() const;
  // Whether the redraw timer runs.
  [[nodiscard]] bool ticking() const { return timer_.isActive(); }
  [[nodiscard]] const platform::Clock& clock() const { return *clock_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void pace();

  DemoScene scene_;
  std::shared_ptr<const platform::Clock> clock_;
  std::optional<double> demoTime_;
  std::optional<double> playingSince_;
  bool shown_ = false;
  QTimer timer_;
};

}  // namespace torvik
