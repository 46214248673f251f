#include "AppKit/QtMainExecutor.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

namespace torvik::platform {
namespace {

bool later(double aDeadline, uint64_t aSequence, double bDeadline, uint64_t bSequence) {
  if (aDeadline != bDeadline) return aDeadline > bDeadline;
  return aSequence > bSequence;
}

bool onQtMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

std::shared_ptr<QtMainExecutor> QtMainExecutor::make(std::shared_ptr<const Clock> clock) {
  return std::shared_ptr<QtMainExecutor>(
      new QtMainExecutor(clock ? std::move(clock) : Clock::system()));
}

QtMainExecutor::QtMainExecutor(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), context_(std::make_unique<QObject>()) {
  timer_ = new QTimer(context_.get());
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { runDue(); });
}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::installAsMainQueue() { setMainQueueExecutor(shared_from_this()); }

double QtMainExecutor::monotonicNow() const { return clock_->monotonic(); }

void QtMainExecutor::schedule(double deadline, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (deadline <= clock_->monotonic()) {
      ready_.push_back(std::move(task));
    } else {
      delayed_.push_back({deadline, nextSequence_++, std::move(task)});
      std::push_heap(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return later(a.deadline, a.sequence, b.deadline, b.sequence);
      });
    }
  }
  postWake();
}

void QtMainExecutor::runSync(Task task) {
  if (onQtMainThread()) {
    // Waiting here for the event loop would never end: run the due work, then the task.
    runDue();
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

void QtMainExecutor::postWake() {
  {
    std::lock_guard lock(mutex_);
    if (wakePosted_) return;
    wakePosted_ = true;
  }
  // A weak reference: a wake still queued when the executor is gone does nothing.
  QMetaObject::invokeMethod(
      context_.get(),
      [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runDue();
      },
      Qt::QueuedConnection);
}

void QtMainExecutor::promoteDue(double now) {
  const auto cmp = [](const Delayed& a, const Delayed& b) {
    return later(a.deadline, a.sequence, b.deadline, b.sequence);
  };
  while (!delayed_.empty() && delayed_.front().deadline <= now) {
    std::pop_heap(delayed_.begin(), delayed_.end(), cmp);
    ready_.push_back(std::move(delayed_.back().task));
    delayed_.pop_back();
  }
}

void QtMainExecutor::runDue() {
  std::unique_lock lock(mutex_);
  wakePosted_ = false;
  // Only the work due when this turn starts runs now; work it queues without delay waits for the
  // next turn, so Qt's own events (input, painting, D-Bus) are never starved by a busy chain.
  promoteDue(clock_->monotonic());
  size_t count = ready_.size();
  while (count-- > 0 && !ready_.empty()) {
    Task task = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  const bool moreReady = !ready_.empty();
  lock.unlock();
  if (moreReady) postWake();
  armTimer();
}

void QtMainExecutor::armTimer() {
  double wait;
  {
    std::lock_guard lock(mutex_);
    if (delayed_.empty()) {
      timer_->stop();
      return;
    }
    wait = delayed_.front().deadline - clock_->monotonic();
  }
  // Whole milliseconds, rounded up so the timer never fires before the deadline; capped so a
  // far deadline is re-checked against the clock now and then.
  const double ms = std::clamp(std::ceil(wait * 1000.0), 0.0, 3'600'000.0);
  timer_->start(static_cast<int>(ms));
}

}  // namespace torvik::platform
