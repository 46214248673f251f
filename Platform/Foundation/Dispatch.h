#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Clock.h"

namespace torvik::platform {

// A unit of work for a queue. It must not throw: an escaping exception ends the process.
using Work = std::move_only_function<void()>;

// How urgent a queue's work is. Background threads of the lower classes run at a lower
// scheduling priority; the classes above `defaultClass` run at normal priority.
enum class QualityOfService { background, utility, defaultClass, userInitiated, userInteractive };

// Handle to work submitted to a queue. Copies refer to the same work. A default-constructed
// handle refers to nothing, and cancel() on it does nothing. Safe to use from any thread.
class WorkItem {
 public:
  WorkItem() = default;

  // Prevents every run that has not started yet; a run in progress finishes normally, and a
  // repeating timer does not fire again. The work's closure is released at once unless it is
  // running (then right after that run), on the thread that releases it.
  void cancel() const;

  [[nodiscard]] bool isCancelled() const;

  // The shared state between handles and the queue that runs the work.
  struct State;

 private:
  friend class DispatchQueue;
  explicit WorkItem(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// What actually runs a queue's tasks: a thread, a run loop, a test's virtual-time loop, or
// later a GUI event loop. Implementations must be safe to call from any thread.
class Executor {
 public:
  using Task = std::move_only_function<void()>;
  virtual ~Executor() = default;

  // Seconds on the executor's monotonic timeline; deadlines are expressed on it.
  [[nodiscard]] virtual double monotonicNow() const = 0;

  // Runs the task once monotonicNow() has reached the deadline. Tasks already due run in the
  // order they were scheduled; delayed ones in deadline order, ties in scheduling order. A
  // deadline of infinity is never due. Tasks still held when the executor is destroyed are
  // released without running unless the implementation states otherwise.
  virtual void schedule(double deadline, Task task) = 0;

  // Runs the task after the tasks that are already due, and returns once it has run.
  virtual void runSync(Task task) = 0;
};

// A queue of work in the manner of a dispatch queue. Work submitted to a serial queue runs
// one item at a time, in submission order (delayed work when it comes due). All members are
// safe to call from any thread. Not copyable or movable. Jobs never run after the queue is
// destroyed; work queued while it is being destroyed, and timers, are dropped.
class DispatchQueue {
 public:
  // A queue whose work runs on the given executor (not null).
  DispatchQueue(std::string label, std::shared_ptr<Executor> executor);
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // A serial queue backed by one thread of its own, named after the label
  // (e.g. "torvik.userlexicon.save"). Delays are measured on the clock's monotonic timeline
  // (the system clock when null). Destroying the queue waits for the work already due
  // (including a job in progress) and drops delayed work and timers. The wait for delayed work is
  // re-checked on the clock at least hourly and whenever work is queued, so a test that wants to
  // move time by hand uses ManualRunLoop rather than a ManualClock here.
  [[nodiscard]] static std::unique_ptr<DispatchQueue> makeSerial(
      std::string label, QualityOfService qos = QualityOfService::defaultClass,
      std::shared_ptr<const Clock> clock = nullptr);

  [[nodiscard]] const std::string& label() const { return label_; }

  // Queues the work to run as soon as the queue gets to it. Returns at once.
  WorkItem async(Work work);

  // Queues the work to run after the given seconds; negative and NaN delays count as 0, an
  // infinite delay never comes due. Returns at once.
  WorkItem asyncAfter(double delaySeconds, Work work);

  // Runs the work first after firstDelaySeconds, then every intervalSeconds until the returned
  // item is cancelled. Intervals below 1 ms count as 1 ms; a NaN or infinite interval fires once.
  // Firings are spaced from the schedule, not from the end of the previous run; firings missed
  // while the queue was busy are skipped, not caught up. A run never overlaps the previous one.
  WorkItem scheduleRepeating(double firstDelaySeconds, double intervalSeconds, Work work);

  // Runs the work on the queue after the work already due there, and returns once it has run.
  // Called from one of this queue's own jobs, it runs the work at once instead of deadlocking.
  void sync(Work work);

  // True while the calling thread runs one of this queue's jobs (including sync work).
  [[nodiscard]] bool isCurrent() const;

  // The state that the queue's pending tasks refer to; opaque outside the implementation.
  struct Core;

 private:
  friend void setMainQueueExecutor(std::shared_ptr<Executor> executor);

  WorkItem submit(double delaySeconds, double intervalSeconds, Work work);

  std::string label_;
  std::shared_ptr<Core> core_;
};

// The queue whose work runs on the main thread. By default its executor is the process's
// MainRunLoop, driven by runMainLoop() or drainMainQueue(); a GUI program installs an executor
// over its event loop instead. Never destroyed.
[[nodiscard]] DispatchQueue& mainQueue();

// Replaces the main queue's executor (for the GUI event loop, or a test's ManualRunLoop); null
// restores the default run loop. Work queued on the previous executor stays there.
void setMainQueueExecutor(std::shared_ptr<Executor> executor);

// Restores the default run loop as the main queue's executor.
void resetMainQueue();

// Runs the default main run loop on the calling thread (the program's main thread) until
// stopMainLoop() is called.
void runMainLoop();

// Makes runMainLoop() return after the job in progress. Callable from any thread, also before
// the loop runs (it then returns at once and the request is used up).
void stopMainLoop();

// Runs the work that is due on the default main run loop, including work those jobs queue
// without delay, on the calling thread; for command-line tools. Returns the number of tasks run.
size_t drainMainQueue();

// True on the thread that initialised the program (where main() runs).
[[nodiscard]] bool isMainThread();

// A concurrent queue of utility priority shared by the whole process, for one-off background
// work. Jobs may run at the same time on a few threads; sync() works but gives no ordering
// beyond "after it was queued". Never destroyed.
[[nodiscard]] DispatchQueue& globalQueue();

}  // namespace torvik::platform
