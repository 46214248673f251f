#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"

class QObject;
class QTimer;

namespace torvik::platform {

// Runs the main queue's work on Qt's event loop, so that timers, queued jobs and Qt's own events
// (windows, D-Bus) share the one main thread in order.
//
// Order is the main queue's own: work already due runs in the order it was scheduled, delayed
// work in deadline order (ties in scheduling order). Due work waiting behind a busy event loop
// runs at the loop's next turn, never inside another job.
//
// Threads: make and install it on the main thread after the QCoreApplication exists; schedule()
// and runSync() are safe from any thread. The executor must outlive the event loop.
class QtMainExecutor final : public Executor, public std::enable_shared_from_this<QtMainExecutor> {
 public:
  // Delays are measured on the clock's monotonic timeline (the system clock when null).
  static std::shared_ptr<QtMainExecutor> make(std::shared_ptr<const Clock> clock = nullptr);
  ~QtMainExecutor() override;

  // Makes mainQueue() run on this executor.
  void installAsMainQueue();

  [[nodiscard]] double monotonicNow() const override;
  void schedule(double deadline, Task task) override;
  void runSync(Task task) override;

 private:
  struct Delayed {
    double deadline;
    uint64_t sequence;
    Task task;
  };

  explicit QtMainExecutor(std::shared_ptr<const Clock> clock);
  void postWake();
  void runDue();
  void promoteDue(double now);
  void armTimer();

  std::shared_ptr<const Clock> clock_;
  std::unique_ptr<QObject> context_;  // lives on the main thread; wakes are posted to it
  QTimer* timer_ = nullptr;           // child of context_
  std::mutex mutex_;
  std::deque<Task> ready_;
  std::vector<Delayed> delayed_;  // min-heap on (deadline, sequence)
  uint64_t nextSequence_ = 0;
  bool wakePosted_ = false;
};

}  // namespace torvik::platform
