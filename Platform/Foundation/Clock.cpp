#include "Foundation/Clock.h"

#include <cmath>
#include <ctime>

namespace torvik::platform {
namespace {

double secondsOf(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

std::shared_ptr<const Clock> Clock::system() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

double SystemClock::now() const { return secondsOf(CLOCK_REALTIME); }

double SystemClock::monotonic() const { return secondsOf(CLOCK_MONOTONIC); }

ManualClock::ManualClock(double startNow) : now_(std::isfinite(startNow) ? startNow : 0) {}

double ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

double ManualClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void ManualClock::advance(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  std::lock_guard lock(mutex_);
  now_ += seconds;
  monotonic_ += seconds;
}

void ManualClock::setNow(double secondsSince1970) {
  if (!std::isfinite(secondsSince1970)) return;
  std::lock_guard lock(mutex_);
  now_ = secondsSince1970;
}

bool currentLocalTime(std::time_t seconds, std::tm& local) {
  // glibc's tzset() looks at TZ and at the zone file's identity each time, and takes its own lock.
  ::tzset();
  return ::localtime_r(&seconds, &local) != nullptr;
}

}  // namespace torvik::platform
