#include "Foundation/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Foundation/ManualRunLoop.h"

namespace torvik::platform {
namespace {

using Runs = std::vector<std::pair<std::string, double>>;

// Work that records its name and the virtual time at which it ran.
Work recorder(Runs& runs, const ManualRunLoop& loop, std::string name) {
  return [&runs, &loop, name = std::move(name)] {
    runs.emplace_back(name, loop.clock()->monotonic());
  };
}

void expectRuns(const Runs& actual, const Runs& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(actual[i].first, expected[i].first);
    EXPECT_DOUBLE_EQ(actual[i].second, expected[i].second);
  }
}

TEST(ManualRunLoop, RunsDueWorkInSubmissionOrderAcrossQueues) {
  ManualRunLoop loop;
  auto a = loop.makeQueue("a");
  auto b = loop.makeQueue("b");
  std::vector<std::string> order;
  a->async([&] {
    order.push_back("a1");
    EXPECT_TRUE(a->isCurrent());
    EXPECT_FALSE(b->isCurrent());
    b->async([&] { order.push_back("b queued by a1"); });
  });
  b->async([&] { order.push_back("b1"); });
  a->async([&] { order.push_back("a2"); });
  EXPECT_TRUE(order.empty());

  loop.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "b queued by a1"}));
  EXPECT_EQ(loop.pendingTaskCount(), 0u);
  EXPECT_FALSE(a->isCurrent());
}

TEST(ManualRunLoop, RunsDelayedWorkAtItsOwnVirtualTime) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  Runs runs;
  queue->asyncAfter(2.0, recorder(runs, loop, "two"));
  queue->asyncAfter(1.0, [&] {
    runs.emplace_back("one, first", loop.clock()->monotonic());
    queue->asyncAfter(0.5, recorder(runs, loop, "queued at one for half a second"));
  });
  queue->asyncAfter(1.0, recorder(runs, loop, "one, second"));
  queue->asyncAfter(-5, recorder(runs, loop, "negative delay"));
  queue->asyncAfter(std::nan(""), recorder(runs, loop, "NaN delay"));
  queue->asyncAfter(std::numeric_limits<double>::infinity(), recorder(runs, loop, "never"));

  loop.runUntilIdle();
  expectRuns(runs, {{"negative delay", 0}, {"NaN delay", 0}});
  loop.advanceBy(0.5);
  EXPECT_EQ(runs.size(), 2u);
  loop.advanceBy(0.5);
  EXPECT_EQ(runs.size(), 4u);
  loop.advanceBy(10);
  expectRuns(runs, {{"negative delay", 0},
                    {"NaN delay", 0},
                    {"one, first", 1.0},
                    {"one, second", 1.0},
                    {"queued at one for half a second", 1.5},
                    {"two", 2.0}});
  EXPECT_DOUBLE_EQ(loop.clock()->monotonic(), 11.0);
  EXPECT_EQ(loop.pendingTaskCount(), 1u);  // the infinite delay
}

TEST(ManualRunLoop, SyncRunsOnlyThatQueuesEarlierDueWorkFirst) {
  ManualRunLoop loop;
  auto a = loop.makeQueue("a");
  auto b = loop.makeQueue("b");
  std::vector<std::string> order;
  a->async([&] { order.push_back("a1"); });
  b->async([&] { order.push_back("b1"); });
  a->asyncAfter(1, [&] { order.push_back("a later"); });
  a->sync([&] {
    EXPECT_TRUE(a->isCurrent());
    order.push_back("sync");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "sync"}));
  loop.advanceBy(1);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "sync", "b1", "a later"}));
}

TEST(ManualRunLoop, DestroyedQueueDropsItsWork) {
  ManualRunLoop loop;
  auto kept = loop.makeQueue("kept");
  auto dropped = loop.makeQueue("dropped");
  std::vector<std::string> order;
  dropped->async([&] { order.push_back("dropped"); });
  dropped->asyncAfter(1, [&] { order.push_back("dropped later"); });
  kept->async([&] { order.push_back("kept"); });
  dropped.reset();
  loop.advanceBy(2);
  EXPECT_EQ(order, (std::vector<std::string>{"kept"}));
}

TEST(WorkItem, CancelledDelayedWorkNeverRunsAndReleasesItsClosure) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  bool ran = false;
  const WorkItem item =
      queue->asyncAfter(3.0, [&ran, captured = std::move(captured)] { ran = true; });
  const WorkItem copy = item;
  copy.cancel();
  EXPECT_TRUE(item.isCancelled());
  EXPECT_TRUE(watch.expired());
  loop.advanceBy(10);
  EXPECT_FALSE(ran);
  WorkItem{}.cancel();  // an empty handle is harmless
}

TEST(WorkItem, EarlierWorkCanCancelWorkDueAtTheSameTime) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  std::vector<std::string> order;
  WorkItem second;
  queue->asyncAfter(1, [&] {
    order.push_back("first");
    second.cancel();
  });
  second = queue->asyncAfter(1, [&] { order.push_back("second"); });
  const WorkItem immediate = queue->async([&] { order.push_back("immediate"); });
  immediate.cancel();
  loop.advanceBy(1);
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
}

TEST(WorkItem, ReArmingAfterEachEventFiresOnceAfterTheLastOne) {
  // The pattern of a maturity timer: every event cancels the armed work and arms it again.
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  Runs runs;
  WorkItem armed;
  for (int event = 0; event < 3; ++event) {
    armed.cancel();
    armed = queue->asyncAfter(3.0, recorder(runs, loop, "matured"));
    loop.advanceBy(1.0);
  }
  loop.advanceBy(10);
  expectRuns(runs, {{"matured", 5.0}});
}

TEST(RepeatingTimer, FiresAfterTheFirstDelayThenEveryIntervalUntilCancelled) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  Runs runs;
  const WorkItem timer = queue->scheduleRepeating(20, 300, recorder(runs, loop, "tick"));
  loop.advanceBy(700);
  expectRuns(runs, {{"tick", 20}, {"tick", 320}, {"tick", 620}});
  timer.cancel();
  loop.advanceBy(1000);
  EXPECT_EQ(runs.size(), 3u);
  EXPECT_EQ(loop.pendingTaskCount(), 0u);
}

TEST(RepeatingTimer, CancelledInsideItsOwnRunNeverFiresAgain) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  int fires = 0;
  WorkItem timer;
  timer = queue->scheduleRepeating(1, 1, [&] {
    if (++fires == 2) timer.cancel();
  });
  loop.advanceBy(10);
  EXPECT_EQ(fires, 2);
}

TEST(RepeatingTimer, SkipsFiringsMissedWhileBusyAndKeepsItsPhase) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  Runs runs;
  bool first = true;
  const WorkItem timer = queue->scheduleRepeating(20, 300, [&] {
    runs.emplace_back("tick", loop.clock()->monotonic());
    if (first) loop.clock()->advance(650);  // a run that takes longer than two intervals
    first = false;
  });
  loop.advanceBy(1000);
  expectRuns(runs, {{"tick", 20}, {"tick", 920}});
  timer.cancel();
}

TEST(RepeatingTimer, ZeroIntervalIsRaisedToOneMillisecond) {
  ManualRunLoop loop;
  auto queue = loop.makeQueue("q");
  int fires = 0;
  const WorkItem timer = queue->scheduleRepeating(0, 0, [&] { ++fires; });
  loop.advanceBy(0.0105);
  EXPECT_EQ(fires, 11);  // at 0, 1, ... 10 ms
  timer.cancel();
}

TEST(MainQueue, RunsOnAnInstalledManualLoopUntilThatLoopEnds) {
  bool ranOnManual = false;
  {
    ManualRunLoop loop;
    loop.installAsMainQueue();
    mainQueue().async([&] {
      EXPECT_TRUE(mainQueue().isCurrent());
      ranOnManual = true;
    });
    EXPECT_FALSE(ranOnManual);
    loop.runUntilIdle();
    EXPECT_TRUE(ranOnManual);
  }
  bool ranOnDefault = false;
  mainQueue().async([&] { ranOnDefault = true; });
  EXPECT_GE(drainMainQueue(), 1u);
  EXPECT_TRUE(ranOnDefault);
}

TEST(MainQueue, RunMainLoopServesOtherThreadsUntilStopped) {
  resetMainQueue();
  ASSERT_TRUE(isMainThread());
  std::vector<int> order;  // touched on the main thread only
  int fromSync = 0;
  std::thread poster([&] {
    EXPECT_FALSE(isMainThread());
    mainQueue().async([&] { order.push_back(1); });
    mainQueue().sync([&] {
      EXPECT_TRUE(isMainThread());
      EXPECT_TRUE(mainQueue().isCurrent());
      order.push_back(2);
      fromSync = 7;
    });
    EXPECT_EQ(fromSync, 7);
    mainQueue().async([] { stopMainLoop(); });
  });
  runMainLoop();
  poster.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, SyncOnTheMainThreadOutsideTheLoopRunsAfterDueWork) {
  resetMainQueue();
  std::vector<int> order;
  mainQueue().async([&] { order.push_back(1); });
  const WorkItem later = mainQueue().asyncAfter(3600, [&] { order.push_back(3); });
  mainQueue().sync([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  later.cancel();
  stopMainLoop();
  runMainLoop();  // a stop requested beforehand makes the loop return at once
}

TEST(SerialQueue, RunsJobsInOrderOnOneThreadAndSyncWaits) {
  auto queue = DispatchQueue::makeSerial("torvik.test.serial", QualityOfService::utility);
  EXPECT_EQ(queue->label(), "torvik.test.serial");
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<bool> allOnQueue = true;
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      if (!queue->isCurrent()) allOnQueue = false;
    });
  }
  size_t seenBySync = 0;
  queue->sync([&] { seenBySync = order.size(); });
  EXPECT_EQ(seenBySync, 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_TRUE(allOnQueue);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, SyncFromItsOwnJobRunsAtOnce) {
  auto queue = DispatchQueue::makeSerial("torvik.test.nested");
  auto other = DispatchQueue::makeSerial("torvik.test.other");
  std::vector<std::string> order;
  queue->sync([&] {
    queue->sync([&] { order.push_back("inner"); });
    other->sync([&] {
      EXPECT_TRUE(other->isCurrent());
      EXPECT_FALSE(queue->isCurrent());
      order.push_back("other");
    });
    EXPECT_TRUE(queue->isCurrent());
    order.push_back("outer");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "other", "outer"}));
}

TEST(SerialQueue, DelayedWorkRunsInDeadlineOrderAndCancelledWorkNever) {
  auto queue = DispatchQueue::makeSerial("torvik.test.delays");
  std::vector<std::string> order;
  std::promise<void> lastRan;
  queue->asyncAfter(0.3, [&] {
    order.push_back("late");
    lastRan.set_value();
  });
  const WorkItem cancelled = queue->asyncAfter(0.1, [&] { order.push_back("cancelled"); });
  queue->asyncAfter(0.02, [&] { order.push_back("soon"); });
  queue->async([&] { order.push_back("now"); });
  cancelled.cancel();
  lastRan.get_future().wait();
  queue->sync([] {});
  EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late"}));
}

TEST(SerialQueue, RepeatingTimerStopsWhenCancelledFromItsRun) {
  auto queue = DispatchQueue::makeSerial("torvik.test.timer");
  std::mutex timerMutex;
  WorkItem timer;
  int fires = 0;  // touched on the queue only
  std::promise<void> done;
  {
    std::lock_guard lock(timerMutex);
    timer = queue->scheduleRepeating(0, 0.001, [&] {
      if (++fires < 3) return;
      std::lock_guard lock(timerMutex);
      timer.cancel();
    });
  }
  queue->asyncAfter(0.05, [&] { done.set_value(); });
  done.get_future().wait();
  int seen = 0;
  queue->sync([&] { seen = fires; });
  EXPECT_EQ(seen, 3);
}

TEST(SerialQueue, DestructionFinishesDueWorkAndDropsDelayedWork) {
  std::atomic<int> count = 0;
  std::atomic<bool> delayedRan = false;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  {
    auto queue = DispatchQueue::makeSerial("torvik.test.shutdown");
    for (int i = 0; i < 50; ++i) queue->async([&] { ++count; });
    queue->asyncAfter(3600, [&, captured = std::move(captured)] { delayedRan = true; });
  }
  EXPECT_EQ(count, 50);
  EXPECT_FALSE(delayedRan);
  EXPECT_TRUE(watch.expired());
}

TEST(GlobalQueue, RunsWorkOnABackgroundThread) {
  std::promise<std::pair<std::thread::id, bool>> ran;
  globalQueue().async([&] {
    ran.set_value({std::this_thread::get_id(), globalQueue().isCurrent()});
  });
  const auto [thread, wasCurrent] = ran.get_future().get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_TRUE(wasCurrent);
  int value = 0;
  globalQueue().sync([&] { value = 1; });
  EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace torvik::platform
