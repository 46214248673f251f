#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Frontend/fcitx5/RestartBackoff.h"

namespace fcitx {
class EventLoop;
class EventSourceIO;
class EventSourceTime;
}  // namespace fcitx

namespace torvik::fcitx5 {

// Starts the input-method program once it is wanted (the input method is configured or in use),
// and again whenever it goes away, after the delay RestartBackoff gives. The program is started with posix_spawn from a
// fixed argv (never through a shell), with fcitx5's environment, stdin on /dev/null, no
// inherited descriptors beyond stdout and stderr, and default signal dispositions.
//
// A run is one life of the program: from our start (or from the moment another process began
// serving the bus name) to its exit or the loss of the name, whichever is seen first. While the
// name has an owner, nothing is started, whoever started it.
//
// Threads: fcitx5's main thread; `loop` outlives the supervisor. The destructor asks a program
// it started and that still runs to terminate (SIGTERM) without waiting for it.
class ProgramSupervisor {
 public:
  ProgramSupervisor(fcitx::EventLoop& loop, std::vector<std::string> argv);
  ~ProgramSupervisor();
  ProgramSupervisor(const ProgramSupervisor&) = delete;
  ProgramSupervisor& operator=(const ProgramSupervisor&) = delete;

  // The input method is configured or being used: from now on the program is kept running.
  void want();

  // Whether the program's bus name has an owner, said first when the bus answers and again on
  // every change. Until the first word nothing is started.
  void setServing(bool serving);

  // The process this supervisor started and that has not been seen to exit; -1 when none.
  [[nodiscard]] pid_t child() const { return child_; }

  // Whether the program is on its way to serving: it is wanted, nobody serves the name, and it
  // has been started and not seen to exit, or it is due to start within `withinSeconds` (or may
  // start at once, the bus not having said yet whether the name is held).
  [[nodiscard]] bool isStarting(double withinSeconds) const;

 private:
  void spawn();
  // True when the child was reaped (its watch is then done).
  bool childExited();
  void endRun();
  void reconsider();
  [[nodiscard]] double nowSeconds() const;

  fcitx::EventLoop& loop_;
  std::vector<std::string> argv_;
  bool wanted_ = false;
  bool ownerKnown_ = false;
  bool serving_ = false;
  pid_t child_ = -1;
  int pidfd_ = -1;
  std::unique_ptr<fcitx::EventSourceIO> exitWatch_;
  std::unique_ptr<fcitx::EventSourceTime> restartTimer_;
  bool restartPending_ = false;
  double restartAt_ = 0;
  RestartBackoff backoff_;
  bool runActive_ = false;
  double runStartedAt_ = 0;
  double nextDelay_ = 0;
};

}  // namespace torvik::fcitx5
