#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/Dispatch.h"
#include "IMECore/Engine/EngineCancellationToken.h"

namespace torvik {

// The one background worker that may use the engine off the main thread, and the two waits by
// which the main thread makes sure the worker is not touching the engine before it does.
//
// Every job gets a cancellation token that stays in the pending list from async() until the job
// has run or been skipped; the list is guarded by one mutex and condition, so a wait that returns
// has a happens-before edge to everything the finished jobs did. Lock order: the worker's mutex
// first, then a token's own lock, never the reverse.
//
// Threads: every member is safe from any thread. Both waits return at once on the worker itself,
// so a job that reaches code asking for the engine cannot block on its own token.
class MacEngineWorker {
 public:
  // A job is handed its own token: it puts it on the engine requests it makes (a query stops
  // early once it is cancelled) and may look at it between its own steps. A job must not throw:
  // an escaping exception ends the process.
  using Job = std::move_only_function<void(const std::shared_ptr<EngineCancellationToken>& token)>;

  // A worker with its own serial queue "torvik.engine.pause" (user-initiated priority).
  MacEngineWorker();
  // Cancels what is pending and waits for it, then stops the queue. Must not run on the worker.
  ~MacEngineWorker();
  MacEngineWorker(const MacEngineWorker&) = delete;
  MacEngineWorker& operator=(const MacEngineWorker&) = delete;

  // The process's worker, made on first use and never destroyed.
  [[nodiscard]] static MacEngineWorker& shared();

  // Queues `job` with a new token and returns at once. When the job's turn comes it is skipped if
  // its token was cancelled meanwhile; otherwise it runs, given the token. What the job uses (the
  // host's engine, a session) must outlive it.
  void async(Job job);

  // Blocks until no job is pending. Returns at once on the worker or when nothing is pending.
  void waitUntilIdle();

  // Cancels every pending job's token, then blocks until no job is pending: jobs not yet started
  // are skipped, a running one ends at its next token check. Returns at once on the worker or
  // when nothing is pending (then no token is touched).
  void cancelAllAndWait();

  // True while the calling thread runs one of this worker's jobs.
  [[nodiscard]] bool isCurrent() const;

 private:
  void finish(const EngineCancellationToken* token);

  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::shared_ptr<EngineCancellationToken>> pending_;
  std::unique_ptr<platform::DispatchQueue> queue_;
};

}  // namespace torvik
