#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"

namespace torvik::platform {

// A run loop on virtual time for tests. Queues made from it (and the main queue, once installed)
// only collect work; the test runs it on its own thread with runUntilIdle() and advanceBy(), in a
// fixed order: work that is due runs in submission order across all of the loop's queues, and
// delayed work runs in deadline order (ties in submission order) with the clock set to its
// deadline. Submitting is safe from any thread; running is for one thread at a time.
class ManualRunLoop {
 public:
  // Uses the given clock, or a new ManualClock when null. The loop moves the clock forward as it
  // runs delayed work; the test may also move it directly.
  explicit ManualRunLoop(std::shared_ptr<ManualClock> clock = nullptr);

  // Drops the work not yet run, and restores the default main queue when installAsMainQueue()
  // was called.
  ~ManualRunLoop();
  ManualRunLoop(const ManualRunLoop&) = delete;
  ManualRunLoop& operator=(const ManualRunLoop&) = delete;

  [[nodiscard]] const std::shared_ptr<ManualClock>& clock() const { return clock_; }

  // A serial queue whose work runs on this loop. Its sync() runs the queue's due work and then
  // the given work, at once, on the calling thread.
  [[nodiscard]] std::unique_ptr<DispatchQueue> makeQueue(std::string label);

  // An executor on this loop, for a queue built elsewhere.
  [[nodiscard]] std::shared_ptr<Executor> makeExecutor();

  // Makes mainQueue() run on this loop until resetMainQueue() or this loop's destruction.
  void installAsMainQueue();

  // Runs the work that is due now, including work it queues without delay. Time does not move.
  void runUntilIdle();

  // Moves time forward by the given seconds, running everything that comes due on the way at its
  // own time, then runUntilIdle(). Negative, NaN and infinite amounts count as 0.
  void advanceBy(double seconds);

  // Tasks waiting to run, due or delayed. A cancelled run still counts until its time comes.
  [[nodiscard]] size_t pendingTaskCount() const;

  struct State;

 private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<State> state_;
  bool installedAsMain_ = false;
};

}  // namespace torvik::platform
