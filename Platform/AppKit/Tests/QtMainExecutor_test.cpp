#include "AppKit/QtMainExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <thread>

#include "Foundation/Dispatch.h"

namespace torvik::platform {
namespace {

class QtMainExecutorTest : public ::testing::Test {
 protected:
  QtMainExecutorTest() : app_(argc_, argv_), executor_(QtMainExecutor::make()) {
    executor_->installAsMainQueue();
  }
  ~QtMainExecutorTest() override { resetMainQueue(); }

  int argc_ = 1;
  char name_[5] = "test";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_;
  std::shared_ptr<QtMainExecutor> executor_;
};

TEST_F(QtMainExecutorTest, RunsDueWorkInOrderThenDelayedWorkByDeadline) {
  std::string order;
  mainQueue().asyncAfter(0.03, [&] {
    order += "C";
    QCoreApplication::quit();
  });
  mainQueue().asyncAfter(0.01, [&] { order += "B"; });
  mainQueue().async([&] { order += "1"; });
  mainQueue().async([&] {
    order += "2";
    // Queued from a job: runs after the work already due, before the delayed work.
    mainQueue().async([&] { order += "3"; });
  });
  QCoreApplication::exec();
  EXPECT_EQ(order, "123BC");
}

TEST_F(QtMainExecutorTest, WorkFromAnotherThreadRunsOnTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::thread other([&] {
    mainQueue().async([&] {
      ranOn = std::this_thread::get_id();
      QCoreApplication::quit();
    });
  });
  QCoreApplication::exec();
  other.join();
  EXPECT_EQ(ranOn, mainId);
}

TEST_F(QtMainExecutorTest, CancelledDelayedWorkNeverRuns) {
  bool ran = false;
  auto item = mainQueue().asyncAfter(0.01, [&] { ran = true; });
  item.cancel();
  mainQueue().asyncAfter(0.03, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_FALSE(ran);
}

TEST_F(QtMainExecutorTest, SyncFromTheMainThreadRunsDueWorkFirst) {
  std::string order;
  mainQueue().async([&] { order += "a"; });
  mainQueue().sync([&] { order += "b"; });
  EXPECT_EQ(order, "ab");
}

}  // namespace
}  // namespace torvik::platform
