#include "Foundation/Dispatch.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace torvik::platform {

struct WorkItem::State {
  std::mutex mutex;
  bool cancelled = false;
  bool running = false;
  Work work;
  double interval = 0;  // > 0 for a repeating timer
  double deadline = 0;  // of the next run; touched only by the submitter, then the runner
};

void WorkItem::cancel() const {
  if (!state_) return;
  Work doomed;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    if (!state_->running) doomed = std::move(state_->work);
  }
  // `doomed` is destroyed here, outside the lock: a closure's destructor may itself queue work.
}

bool WorkItem::isCancelled() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

struct DispatchQueue::Core {
  mutable std::mutex mutex;
  std::shared_ptr<Executor> executor;

  std::shared_ptr<Executor> currentExecutor() const {
    std::lock_guard lock(mutex);
    return executor;
  }
};

namespace {

using Task = Executor::Task;

constexpr double kMinimumInterval = 0.001;
// Waits are cut into pieces of at most this length so an injected clock that runs faster than
// the system's is still noticed.
constexpr double kLongestWait = 3600;

const std::thread::id gMainThreadId = std::this_thread::get_id();

thread_local const void* tCurrentQueue = nullptr;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const void* queue) : previous_(tCurrentQueue) {
    tCurrentQueue = queue;
  }
  ~CurrentQueueScope() { tCurrentQueue = previous_; }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  const void* previous_;
};

double sanitizedDelay(double seconds) {
  if (std::isnan(seconds) || seconds < 0) return 0;
  return seconds;
}

void runWorkItem(const std::weak_ptr<DispatchQueue::Core>& weakCore,
                 const std::shared_ptr<WorkItem::State>& state);

Task makeTask(std::weak_ptr<DispatchQueue::Core> core, std::shared_ptr<WorkItem::State> state) {
  return [core = std::move(core), state = std::move(state)] { runWorkItem(core, state); };
}

void runWorkItem(const std::weak_ptr<DispatchQueue::Core>& weakCore,
                 const std::shared_ptr<WorkItem::State>& state) {
  auto core = weakCore.lock();
  if (!core) return;
  Work work;
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled || !state->work) return;
    work = std::move(state->work);
    state->running = true;
  }
  {
    CurrentQueueScope scope(core.get());
    work();
  }
  {
    std::lock_guard lock(state->mutex);
    state->running = false;
    if (state->interval <= 0 || state->cancelled) return;  // `work` is released outside the lock
    state->work = std::move(work);
  }
  auto executor = core->currentExecutor();
  if (!executor) return;
  const double now = executor->monotonicNow();
  double next = state->deadline + state->interval;
  if (next <= now) {
    // Skip the firings missed while the queue was busy, keeping the timer's phase.
    next += (std::floor((now - next) / state->interval) + 1) * state->interval;
  }
  if (!std::isfinite(next)) return;
  state->deadline = next;
  executor->schedule(next, makeTask(weakCore, state));
}

// A real-time run loop: tasks run on whichever threads call run(), or on the caller of
// runDueTasks(). Delays are measured on the injected clock's monotonic timeline.
class RunLoop {
 public:
  explicit RunLoop(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

  double monotonicNow() const { return clock_->monotonic(); }

  void schedule(double deadline, Task task) {
    {
      std::lock_guard lock(mutex_);
      if (deadline <= clock_->monotonic()) {
        ready_.push_back(std::move(task));
      } else {
        delayed_.push_back({deadline, nextSequence_++, std::move(task)});
        std::push_heap(delayed_.begin(), delayed_.end(), later);
      }
    }
    wake_.notify_one();
  }

  // Queues the task and waits for it; runs it at once when the caller is one of the threads
  // running this loop, which could otherwise wait for itself.
  void runSync(Task task) {
    if (tRunningLoop == this) {
      task();
      return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    schedule(-std::numeric_limits<double>::infinity(), [&task, &done] {
      task();
      done.set_value();
    });
    finished.wait();
  }

  // Runs tasks as they come due until stop() (or, once finishWhenIdle() was called, until no
  // task is due).
  void run() {
    RunningScope running(this);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopRequested_) {
        stopRequested_ = false;
        return;
      }
      const double now = clock_->monotonic();
      promoteDue(now);
      if (!ready_.empty()) {
        runFront(lock);
        continue;
      }
      if (finishing_) return;
      if (delayed_.empty()) {
        wake_.wait(lock);
      } else {
        const double wait = std::min(delayed_.front().deadline - now, kLongestWait);
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
      }
    }
  }

  size_t runDueTasks() {
    RunningScope running(this);
    std::unique_lock lock(mutex_);
    size_t count = 0;
    for (;;) {
      promoteDue(clock_->monotonic());
      if (ready_.empty()) return count;
      runFront(lock);
      ++count;
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopRequested_ = true;
    }
    wake_.notify_all();
  }

  void finishWhenIdle() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    wake_.notify_all();
  }

 private:
  struct Delayed {
    double deadline;
    uint64_t sequence;
    Task task;
  };

  class RunningScope {
   public:
    explicit RunningScope(const RunLoop* loop) : previous_(tRunningLoop) { tRunningLoop = loop; }
    ~RunningScope() { tRunningLoop = previous_; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

   private:
    const RunLoop* previous_;
  };

  static bool later(const Delayed& a, const Delayed& b) {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.sequence > b.sequence;
  }

  void promoteDue(double now) {
    while (!delayed_.empty() && delayed_.front().deadline <= now) {
      std::pop_heap(delayed_.begin(), delayed_.end(), later);
      ready_.push_back(std::move(delayed_.back().task));
      delayed_.pop_back();
    }
  }

  // Runs the first ready task with the lock released; the task is also destroyed unlocked.
  void runFront(std::unique_lock<std::mutex>& lock) {
    Task task = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }

  static thread_local const RunLoop* tRunningLoop;

  std::shared_ptr<const Clock> clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  std::vector<Delayed> delayed_;  // a min-heap on (deadline, sequence)
  uint64_t nextSequence_ = 0;
  bool stopRequested_ = false;
  bool finishing_ = false;
};

thread_local const RunLoop* RunLoop::tRunningLoop = nullptr;

void applyQualityOfService(QualityOfService qos) {
  int nice = 0;
  switch (qos) {
    case QualityOfService::background:
      nice = 10;
      break;
    case QualityOfService::utility:
      nice = 4;
      break;
    default:
      return;
  }
  // Lowering one thread's priority needs no privilege; a failure only costs responsiveness.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

void nameThread(const std::string& label) {
  std::string name = label;
  if (name.starts_with("torvik.")) name.erase(0, 7);
  name.resize(std::min<size_t>(name.size(), 15));  // the kernel's limit
  (void)pthread_setname_np(pthread_self(), name.c_str());
}

// A run loop served by threads of its own.
class ThreadedExecutor final : public Executor {
 public:
  ThreadedExecutor(const std::string& label, size_t threadCount, QualityOfService qos,
                   std::shared_ptr<const Clock> clock)
      : loop_(std::make_shared<RunLoop>(clock ? std::move(clock) : Clock::system())) {
    for (size_t i = 0; i < threadCount; ++i) {
      // Each thread shares the loop, so a thread left running (see the destructor) never
      // touches freed state.
      threads_.emplace_back([loop = loop_, label, qos] {
        nameThread(label);
        applyQualityOfService(qos);
        loop->run();
      });
    }
  }

  ~ThreadedExecutor() override {
    loop_->finishWhenIdle();
    for (auto& thread : threads_) {
      // The last owner may be a job on this very executor; that thread cannot join itself and
      // finishes on its own once idle.
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }

  double monotonicNow() const override { return loop_->monotonicNow(); }
  void schedule(double deadline, Task task) override { loop_->schedule(deadline, std::move(task)); }
  void runSync(Task task) override { loop_->runSync(std::move(task)); }

 private:
  std::shared_ptr<RunLoop> loop_;
  std::vector<std::thread> threads_;
};

// The default executor of the main queue: a run loop that the main thread drives.
class MainRunLoopExecutor final : public Executor {
 public:
  MainRunLoopExecutor() : loop_(Clock::system()) {}

  double monotonicNow() const override { return loop_.monotonicNow(); }
  void schedule(double deadline, Task task) override { loop_.schedule(deadline, std::move(task)); }
  void runSync(Task task) override {
    // Waiting on the main thread for the main loop would never end; run here after the work
    // already due, which keeps the queue's order.
    if (isMainThread()) {
      loop_.runDueTasks();
      task();
      return;
    }
    loop_.runSync(std::move(task));
  }

  RunLoop& loop() { return loop_; }

 private:
  RunLoop loop_;
};

// Process-wide objects are never destroyed: at exit other threads may still queue work, and a
// busy worker must not be joined.
const std::shared_ptr<MainRunLoopExecutor>& mainRunLoopShared() {
  static auto* const executor =
      new std::shared_ptr<MainRunLoopExecutor>(std::make_shared<MainRunLoopExecutor>());
  return *executor;
}

MainRunLoopExecutor& mainRunLoop() { return *mainRunLoopShared(); }

}  // namespace

DispatchQueue::DispatchQueue(std::string label, std::shared_ptr<Executor> executor)
    : label_(std::move(label)), core_(std::make_shared<Core>()) {
  core_->executor = std::move(executor);
}

DispatchQueue::~DispatchQueue() {
  std::shared_ptr<Executor> executor;
  {
    std::lock_guard lock(core_->mutex);
    executor = std::move(core_->executor);
  }
  // Releasing the executor here, while the core is still alive, lets due jobs finish; timers
  // find no executor to re-arm on.
  executor.reset();
}

std::unique_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label, QualityOfService qos,
                                                         std::shared_ptr<const Clock> clock) {
  auto executor = std::make_shared<ThreadedExecutor>(label, 1, qos, std::move(clock));
  return std::make_unique<DispatchQueue>(std::move(label), std::move(executor));
}

WorkItem DispatchQueue::submit(double delaySeconds, double intervalSeconds, Work work) {
  auto state = std::make_shared<WorkItem::State>();
  state->work = std::move(work);
  state->interval = intervalSeconds;
  auto executor = core_->currentExecutor();
  if (!executor) return WorkItem(std::move(state));
  state->deadline = executor->monotonicNow() + sanitizedDelay(delaySeconds);
  executor->schedule(state->deadline, makeTask(core_, state));
  return WorkItem(std::move(state));
}

WorkItem DispatchQueue::async(Work work) { return submit(0, 0, std::move(work)); }

WorkItem DispatchQueue::asyncAfter(double delaySeconds, Work work) {
  return submit(delaySeconds, 0, std::move(work));
}

WorkItem DispatchQueue::scheduleRepeating(double firstDelaySeconds, double intervalSeconds,
                                          Work work) {
  const double interval = std::isfinite(intervalSeconds)
                              ? std::max(intervalSeconds, kMinimumInterval)
                              : std::numeric_limits<double>::infinity();
  return submit(firstDelaySeconds, interval, std::move(work));
}

void DispatchQueue::sync(Work work) {
  if (isCurrent()) {
    work();
    return;
  }
  const Core* queue = core_.get();
  Task task = [queue, &work] {
    CurrentQueueScope scope(queue);
    work();
  };
  auto executor = core_->currentExecutor();
  if (!executor) {
    task();
    return;
  }
  executor->runSync(std::move(task));
}

bool DispatchQueue::isCurrent() const { return tCurrentQueue == core_.get(); }

DispatchQueue& mainQueue() {
  static auto* const queue = new DispatchQueue("torvik.main", mainRunLoopShared());
  return *queue;
}

void setMainQueueExecutor(std::shared_ptr<Executor> executor) {
  if (!executor) executor = mainRunLoopShared();
  auto& core = *mainQueue().core_;
  std::shared_ptr<Executor> previous;
  {
    std::lock_guard lock(core.mutex);
    previous = std::exchange(core.executor, std::move(executor));
  }
}

void resetMainQueue() { setMainQueueExecutor(nullptr); }

void runMainLoop() { mainRunLoop().loop().run(); }

void stopMainLoop() { mainRunLoop().loop().stop(); }

size_t drainMainQueue() { return mainRunLoop().loop().runDueTasks(); }

bool isMainThread() { return std::this_thread::get_id() == gMainThreadId; }

DispatchQueue& globalQueue() {
  static auto* const queue = [] {
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
    auto executor = std::make_shared<ThreadedExecutor>("torvik.global.utility", threads,
                                                       QualityOfService::utility, nullptr);
    return new DispatchQueue("torvik.global.utility", std::move(executor));
  }();
  return *queue;
}

}  // namespace torvik::platform
