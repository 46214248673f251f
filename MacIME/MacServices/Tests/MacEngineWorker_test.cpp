#include "MacIME/MacServices/MacEngineWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace torvik {
namespace {

using Token = std::shared_ptr<EngineCancellationToken>;

class MacEngineWorkerTest : public ::testing::Test {
 protected:
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(MacEngineWorkerTest, RunsJobsInOrderAndWaitUntilIdleReturnsAfterAllOfThem) {
  MacEngineWorker worker;
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  Token first;
  Token second;
  worker.async([&, opened](const Token& token) {
    opened.wait();
    first = token;
    record(token && !token->isCancelled() ? "first with token" : "first without token");
  });
  worker.async([&](const Token& token) {
    second = token;
    record("second");
  });

  // Opened from another thread once this one is (very likely) blocked in the wait.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.set_value();
  });
  worker.waitUntilIdle();
  EXPECT_EQ(events(), (std::vector<std::string>{"first with token", "second"}));
  EXPECT_NE(first, second);  // each job its own token
  opener.join();
}

TEST_F(MacEngineWorkerTest, CancelAllAndWaitEndsTheRunningJobSkipsQueuedOnesAndWakesWaiters) {
  MacEngineWorker worker;
  std::latch started(1);
  worker.async([&](const Token& token) {
    started.count_down();
    // A query ends this way: it checks its request's token between its stages. The deadline only
    // turns a lost cancel into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!token->isCancelled()) {
      if (std::chrono::steady_clock::now() > deadline) {
        record("first never saw cancel");
        return;
      }
      std::this_thread::yield();
    }
    record("first saw cancel");
  });
  worker.async([&](const Token&) { record("queued job ran"); });
  started.wait();

  std::thread waiter([&] {
    worker.waitUntilIdle();
    record("waiter woke");
  });
  worker.cancelAllAndWait();
  waiter.join();

  const auto seen = events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "first saw cancel");
  EXPECT_EQ(seen[1], "waiter woke");

  // The worker is usable again: a new job is not affected by the earlier cancel.
  worker.async([&](const Token& token) {
    record(token->isCancelled() ? "after cancel, cancelled" : "after cancel");
  });
  worker.waitUntilIdle();
  EXPECT_EQ(events().back(), "after cancel");
}

TEST_F(MacEngineWorkerTest, WaitsCalledFromAJobReturnAtOnceAndCancelNothing) {
  MacEngineWorker worker;
  EXPECT_FALSE(worker.isCurrent());
  worker.async([&](const Token&) {
    // A second job is pending behind this one: a wait that did not know it runs on the worker
    // would block forever.
    worker.waitUntilIdle();
    worker.cancelAllAndWait();
    record(worker.isCurrent() ? "inside on worker" : "inside elsewhere");
  });
  worker.async([&](const Token&) { record("second ran"); });
  worker.waitUntilIdle();
  EXPECT_EQ(events(), (std::vector<std::string>{"inside on worker", "second ran"}));
}

TEST_F(MacEngineWorkerTest, JobsSubmittedFromManyThreadsAllFinishBeforeTheWaitReturns) {
  MacEngineWorker worker;
  constexpr int kThreads = 4;
  constexpr int kJobs = 25;
  std::atomic<int> ran = 0;
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&] {
      for (int j = 0; j < kJobs; ++j) worker.async([&](const Token&) { ran.fetch_add(1); });
    });
  }
  for (auto& thread : submitters) thread.join();
  worker.waitUntilIdle();
  EXPECT_EQ(ran.load(), kThreads * kJobs);
}

}  // namespace
}  // namespace torvik
