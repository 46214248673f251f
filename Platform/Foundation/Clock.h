#pragma once

#include <ctime>
#include <memory>
#include <mutex>

namespace torvik::platform {

// A source of time, injected wherever code reads the clock so tests can drive it.
// All members are safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time in seconds since 1970-01-01 00:00:00 UTC. May jump when the system time is set.
  [[nodiscard]] virtual double now() const = 0;

  // Seconds on a monotonic timeline with an arbitrary origin; never decreases. Delays and
  // timers are measured on this timeline.
  [[nodiscard]] virtual double monotonic() const = 0;

  // The process-wide clock backed by the operating system. Never null.
  [[nodiscard]] static std::shared_ptr<const Clock> system();
};

// The operating system's clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
class SystemClock final : public Clock {
 public:
  [[nodiscard]] double now() const override;
  [[nodiscard]] double monotonic() const override;
};

// A clock that moves only when told to. Both timelines move together under advance(); setNow()
// moves the wall clock alone, as when the user changes the system time.
class ManualClock final : public Clock {
 public:
  // Starts at the given wall-clock time (seconds since 1970) with the monotonic timeline at 0.
  explicit ManualClock(double startNow = 1'700'000'000.0);

  [[nodiscard]] double now() const override;
  [[nodiscard]] double monotonic() const override;

  // Moves both timelines forward by the given seconds; negative, NaN and infinite values are
  // ignored, so the monotonic timeline never goes back.
  void advance(double seconds);

  // Sets the wall-clock time; the monotonic timeline does not move. Non-finite values are ignored.
  void setNow(double secondsSince1970);

 private:
  mutable std::mutex mutex_;
  double now_;
  double monotonic_ = 0;
};

// `seconds` as the calendar time of the host's time zone as it is now. localtime_r() alone keeps
// the zone the process first read, and both programs run for a whole session, across a change of
// zone (travel, timedatectl); so the zone (TZ, /etc/localtime) is read again first. False when
// the time cannot be represented.
[[nodiscard]] bool currentLocalTime(std::time_t seconds, std::tm& local);

}  // namespace torvik::platform
