#include "Foundation/ManualRunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace torvik::platform {

using Task = Executor::Task;

struct ManualRunLoop::State {
  struct Entry {
    uint64_t owner;
    double deadline;
    uint64_t sequence;
    Task task;
  };

  explicit State(std::shared_ptr<ManualClock> clockIn) : clock(std::move(clockIn)) {}

  static bool later(const Entry& a, const Entry& b) {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.sequence > b.sequence;
  }

  void add(uint64_t owner, double deadline, Task task) {
    std::lock_guard lock(mutex);
    Entry entry{owner, deadline, nextSequence++, std::move(task)};
    if (deadline <= clock->monotonic()) {
      ready.push_back(std::move(entry));
    } else {
      delayed.push_back(std::move(entry));
      std::push_heap(delayed.begin(), delayed.end(), later);
    }
  }

  // Moves delayed entries with a deadline up to the limit to the ready list, in deadline order.
  void promoteDue(double limit) {
    while (!delayed.empty() && delayed.front().deadline <= limit) {
      std::pop_heap(delayed.begin(), delayed.end(), later);
      ready.push_back(std::move(delayed.back()));
      delayed.pop_back();
    }
  }

  // Runs ready entries (of one owner, or of all) until none is left.
  void runReady(std::optional<uint64_t> owner) {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex);
        promoteDue(clock->monotonic());
        auto it = std::find_if(ready.begin(), ready.end(),
                               [&](const Entry& e) { return !owner || e.owner == *owner; });
        if (it == ready.end()) return;
        task = std::move(it->task);
        ready.erase(it);
      }
      task();
    }
  }

  std::optional<double> earliestDeadline() {
    std::lock_guard lock(mutex);
    if (delayed.empty()) return std::nullopt;
    return delayed.front().deadline;
  }

  void remove(uint64_t owner) {
    std::vector<Task> doomed;  // destroyed unlocked: a closure's destructor may queue work
    std::lock_guard lock(mutex);
    auto take = [&](std::deque<Entry>::iterator first, std::deque<Entry>::iterator last) {
      for (auto it = first; it != last; ++it) doomed.push_back(std::move(it->task));
    };
    auto kept = std::stable_partition(ready.begin(), ready.end(),
                                      [&](const Entry& e) { return e.owner != owner; });
    take(kept, ready.end());
    ready.erase(kept, ready.end());
    auto keptDelayed = std::partition(delayed.begin(), delayed.end(),
                                      [&](const Entry& e) { return e.owner != owner; });
    for (auto it = keptDelayed; it != delayed.end(); ++it) doomed.push_back(std::move(it->task));
    delayed.erase(keptDelayed, delayed.end());
    std::make_heap(delayed.begin(), delayed.end(), later);
  }

  std::shared_ptr<ManualClock> clock;
  mutable std::mutex mutex;
  std::deque<Entry> ready;
  std::vector<Entry> delayed;  // a min-heap on (deadline, sequence)
  uint64_t nextSequence = 0;
  uint64_t nextOwner = 1;
};

namespace {

class ManualExecutor final : public Executor {
 public:
  ManualExecutor(std::shared_ptr<ManualRunLoop::State> state, uint64_t owner)
      : state_(std::move(state)), owner_(owner) {}
  ~ManualExecutor() override { state_->remove(owner_); }

  double monotonicNow() const override { return state_->clock->monotonic(); }
  void schedule(double deadline, Task task) override {
    state_->add(owner_, deadline, std::move(task));
  }
  void runSync(Task task) override {
    state_->runReady(owner_);
    task();
  }

 private:
  std::shared_ptr<ManualRunLoop::State> state_;
  uint64_t owner_;
};

}  // namespace

ManualRunLoop::ManualRunLoop(std::shared_ptr<ManualClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<ManualClock>()),
      state_(std::make_shared<State>(clock_)) {}

ManualRunLoop::~ManualRunLoop() {
  if (installedAsMain_) resetMainQueue();
  std::deque<State::Entry> ready;
  std::vector<State::Entry> delayed;
  {
    std::lock_guard lock(state_->mutex);
    ready.swap(state_->ready);
    delayed.swap(state_->delayed);
  }
}

std::shared_ptr<Executor> ManualRunLoop::makeExecutor() {
  uint64_t owner;
  {
    std::lock_guard lock(state_->mutex);
    owner = state_->nextOwner++;
  }
  return std::make_shared<ManualExecutor>(state_, owner);
}

std::unique_ptr<DispatchQueue> ManualRunLoop::makeQueue(std::string label) {
  return std::make_unique<DispatchQueue>(std::move(label), makeExecutor());
}

void ManualRunLoop::installAsMainQueue() {
  setMainQueueExecutor(makeExecutor());
  installedAsMain_ = true;
}

void ManualRunLoop::runUntilIdle() { state_->runReady(std::nullopt); }

void ManualRunLoop::advanceBy(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const double target = clock_->monotonic() + seconds;
  for (;;) {
    state_->runReady(std::nullopt);
    auto next = state_->earliestDeadline();
    if (!next || *next > target) break;
    clock_->advance(*next - clock_->monotonic());
    // Promote by the deadline itself: the clock's sum may land a rounding step short of it.
    std::lock_guard lock(state_->mutex);
    state_->promoteDue(*next);
  }
  clock_->advance(target - clock_->monotonic());
  state_->runReady(std::nullopt);
}

size_t ManualRunLoop::pendingTaskCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->ready.size() + state_->delayed.size();
}

}  // namespace torvik::platform
