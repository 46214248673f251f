#include "MacIME/MacServices/MacEngineWorker.h"

#include <algorithm>
#include <utility>


namespace torvik {

MacEngineWorker::MacEngineWorker()
    : queue_(platform::DispatchQueue::makeSerial("torvik.engine.pause",
                                                 platform::QualityOfService::userInitiated)) {}

MacEngineWorker::~MacEngineWorker() {
  cancelAllAndWait();
  // The queue is destroyed before the pending list, and nothing is pending any more, so no job
  // can reach a member of this object after this point.
  queue_.reset();
}

MacEngineWorker& MacEngineWorker::shared() {
  // Leaked on purpose: jobs of a worker destroyed during static destruction could outlive it.
  static MacEngineWorker* const worker = new MacEngineWorker();
  return *worker;
}

void MacEngineWorker::async(Job job) {
  auto token = std::make_shared<EngineCancellationToken>();
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(token);
  }
  queue_->async([this, token, job = std::move(job)]() mutable {
    if (!token->isCancelled()) job(token);
    finish(token.get());
  });
}

void MacEngineWorker::finish(const EngineCancellationToken* token) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [token](const auto& element) { return element.get() == token; });
  cond_.notify_all();
}

void MacEngineWorker::waitUntilIdle() {
  if (isCurrent()) return;
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return pending_.empty(); });
}

void MacEngineWorker::cancelAllAndWait() {
  if (isCurrent()) return;
  std::unique_lock lock(mutex_);
  if (pending_.empty()) return;
  for (const auto& token : pending_) token->cancel();
  cond_.wait(lock, [this] { return pending_.empty(); });
}

bool MacEngineWorker::isCurrent() const { return queue_ && queue_->isCurrent(); }

}  // namespace torvik
