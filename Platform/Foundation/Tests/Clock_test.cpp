#include "Foundation/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace torvik::platform {
namespace {

// TZ as the test found it, put back afterwards: other tests of the program read local times.
class ZoneGuard {
 public:
  ZoneGuard() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  ~ZoneGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CurrentLocalTime, FollowsAChangeOfZoneWhileTheProgramRuns) {
  ZoneGuard guard;
  const std::time_t moment = 1'767'229'500;  // 2026-01-01 01:05 UTC
  std::tm local{};
  // POSIX zone texts, which need no zone files on the machine.
  ::setenv("TZ", "UTC0", 1);
  ASSERT_TRUE(currentLocalTime(moment, local));
  EXPECT_EQ(local.tm_hour, 1);
  EXPECT_EQ(local.tm_mday, 1);
  // No tzset() here: the program is not told, as when the desktop's zone changes under it.
  ::setenv("TZ", "CST-8", 1);
  ASSERT_TRUE(currentLocalTime(moment, local));
  EXPECT_EQ(local.tm_hour, 9);
  EXPECT_EQ(local.tm_gmtoff, 8 * 3600);
  ::setenv("TZ", "EST5", 1);
  ASSERT_TRUE(currentLocalTime(moment, local));
  EXPECT_EQ(local.tm_mday, 31);
  EXPECT_EQ(local.tm_hour, 20);
}

}  // namespace
}  // namespace torvik::platform
