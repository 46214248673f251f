#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace torvik {

// Where the AI requests count their outcomes in the daily usage statistics. Every call is
// fire-and-forget: it never fails and never delays the caller. This base class counts nothing;
// the statistics service derives from it (or is adapted to it) and keeps what it is told while
// statistics are on.
//
// Threads: called on the main thread. An implementation that counts elsewhere copies the
// arguments before it returns.
class UsageCounters {
 public:
  // Counter name → amount added, in one step.
  using Counters = std::map<std::string, int64_t, std::less<>>;

  UsageCounters() = default;
  virtual ~UsageCounters() = default;
  UsageCounters(const UsageCounters&) = delete;
  UsageCounters& operator=(const UsageCounters&) = delete;

  // Adds `amount` (above 0) to the counter `name`.
  virtual void count(std::string_view name, int64_t amount) {
    static_cast<void>(name);
    static_cast<void>(amount);
  }
  // Adds every amount of `counters` in one step.
  virtual void count(const Counters& counters) { static_cast<void>(counters); }

  // One model request of the given kind ended: on success adds 1 to "ai.<kind>.ok" and the
  // whole milliseconds of `elapsedSeconds` (0 to 600000) to "ai.<kind>.ms" in one step; on
  // failure adds 1 to "ai.<kind>.fail".
  void noteAI(std::string_view kind, bool ok, double elapsedSeconds);

  // The instance that counts nothing, for callers given no statistics service. Lives forever.
  [[nodiscard]] static UsageCounters& none();
};

}  // namespace torvik
