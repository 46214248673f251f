#pragma once

#include <cstdint>

namespace torvik::fcitx5 {

// How long to wait before starting the input-method program again after it exited. A program
// that ran for a while is started again at once; one that keeps dying soon after its start waits
// twice as long each time, up to a ceiling, so a crashing program is not respawned in a tight
// loop while keys still pass through to the applications.
//
// Times are seconds on a monotonic clock, given by the caller. Pure apart from its own state.
class RestartBackoff {
 public:
  struct Options {
    double stableRun = 5;  // a run at least this long ends a series of quick exits
    double firstDelay = 0.2;
    double maxDelay = 30;
  };

  RestartBackoff() = default;
  explicit RestartBackoff(Options options) : options_(options) {}

  // The program started at `startedAt` and exited at `exitedAt`: the delay before the next
  // start, in seconds.
  [[nodiscard]] double delayAfterExit(double startedAt, double exitedAt);

  // Quick exits in a row so far.
  [[nodiscard]] int quickExits() const { return quickExits_; }

 private:
  Options options_;
  int quickExits_ = 0;
};

}  // namespace torvik::fcitx5
