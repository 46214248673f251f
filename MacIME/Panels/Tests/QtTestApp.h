#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace torvik::test {

// The one QApplication of a UI test program (tests run with QT_QPA_PLATFORM=offscreen), made
// before the first test and destroyed after the last, inside main(): Qt must not be torn down
// by the exit handlers.
class QtTestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[12] = "panels-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace torvik::test
