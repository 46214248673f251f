#include "Frontend/fcitx5/RestartBackoff.h"

#include <limits>

#include <gtest/gtest.h>

namespace torvik::fcitx5 {
namespace {

TEST(RestartBackoff, RestartsAtOnceAfterAGoodRunAndBacksOffWhileItKeepsDying) {
  struct Exit {
    double startedAt;
    double exitedAt;
    double expectedDelay;
  };
  const Exit exits[] = {
      {0, 60, 0},          // killed after a minute: back at once
      {60, 60.5, 0.2},     // died again half a second after its start
      {61, 61.1, 0.4},
      {62, 62, 0.8},
      {63, 63.1, 1.6},
      {70, 100, 0},        // a stable run ends the series
      {100, 101, 0.2},
  };
  RestartBackoff backoff;
  for (const auto& exit : exits) {
    SCOPED_TRACE(exit.startedAt);
    EXPECT_DOUBLE_EQ(backoff.delayAfterExit(exit.startedAt, exit.exitedAt), exit.expectedDelay);
  }
}

TEST(RestartBackoff, NeverWaitsLongerThanTheCeiling) {
  RestartBackoff backoff;
  double delay = 0;
  for (int i = 0; i < 200; ++i) delay = backoff.delayAfterExit(i, i + 0.1);
  EXPECT_DOUBLE_EQ(delay, 30);
  // A clock that cannot be read counts as a quick exit, never as a stable run.
  EXPECT_DOUBLE_EQ(backoff.delayAfterExit(0, std::numeric_limits<double>::quiet_NaN()), 30);
}

}  // namespace
}  // namespace torvik::fcitx5
