#pragma once

// The clock torvik-typing and the libime runner time their keystrokes with: the wall clock by
// default, or the calling thread's CPU time, which a busy shared machine disturbs far less.

#include <time.h>

#include <chrono>
#include <cstdint>

namespace torvik::bench {

class Stopwatch {
 public:
  explicit Stopwatch(bool threadCpuTime) : threadCpuTime_(threadCpuTime) {}

  // Nanoseconds on the chosen clock since an arbitrary fixed point.
  [[nodiscard]] int64_t now() const {
    if (threadCpuTime_) {
      timespec t{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Whole microseconds between two readings of now(), rounded to the nearest.
  [[nodiscard]] static int64_t microseconds(int64_t start, int64_t end) {
    return (end - start + 500) / 1000;
  }

 private:
  bool threadCpuTime_;
};

}  // namespace torvik::bench
