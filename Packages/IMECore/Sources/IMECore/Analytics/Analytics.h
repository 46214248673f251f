#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace torvik {

// The one road by which every part of the program counts its events: named counters, committed
// text (measured, never kept) and samples of first candidates the user passed over. Every call is
// fire-and-forget: it returns nothing, never fails and must not call back into the caller.
//
// This base class records nothing; it is what a session uses when no statistics service is given.
// The statistics service (AnalyticsService) derives from it and decides itself whether to keep
// what it is told (it drops everything before it starts and while switched off, and it filters
// samples).
//
// Threads: any. An implementation that counts elsewhere copies the arguments before it returns.
class Analytics {
 public:
  // Counter name → amount added (each greater than 0). A sorted map, so one commit's counters
  // always arrive in the same order.
  using Counters = std::map<std::string, int64_t, std::less<>>;

  // One composition whose committed text differs from the candidate first offered for it.
  struct MissSample {
    std::string code{};       // the raw input when the composition's first pick was made
    std::string top{};        // the text of the first candidate offered then
    bool topFull = false;     // that candidate covered the whole input
    std::string want{};       // the committed text
    std::string layout{};     // the layout name ("pinyin26", "shuangpin", "wubi", …)
    int64_t pick = 1;         // 1 + the first pick position that was not 0; 1 when there is none
    bool segmented = false;   // the text was committed in two or more picks
    bool hadContext = false;  // the engine had a left context at the first pick

    friend bool operator==(const MissSample&, const MissSample&) = default;
  };

  // The most milliseconds one timed operation or request adds.
  static constexpr int64_t kMaxMilliseconds = 600000;

  Analytics() = default;
  virtual ~Analytics() = default;
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Adds `amount` to the counter `name`.
  virtual void count(std::string_view name, int64_t amount) {
    static_cast<void>(name);
    static_cast<void>(amount);
  }
  // Adds every amount of `counters` in one step.
  virtual void count(const Counters& counters) { static_cast<void>(counters); }
  // Offers one miss sample. The service keeps it only while it runs, when `code` has 1 to 64
  // characters and `top` and `want` have 1 to 24 characters and differ; the session sends every
  // miss and leaves that choice here.
  virtual void noteMiss(const MissSample& sample) { static_cast<void>(sample); }
  // Counts committed text (characters, Chinese characters, hour of day, typing minutes); keeps
  // no text.
  virtual void noteText(std::string_view text) { static_cast<void>(text); }
  // Asks for an upload attempt; `force` skips the service's own pacing.
  virtual void flush(bool force) { static_cast<void>(force); }

  // One timed operation: adds 1 to "<name>.n" and `ms`, clamped to 0…600000, to "<name>.ms" in one
  // count(Counters) step (a clamped 0 adds nothing there).
  void timing(std::string_view name, int64_t ms);

  // The process's statistics service: this recording-nothing base until a service installs
  // itself with setShared() (null restores the base). Main thread.
  [[nodiscard]] static const std::shared_ptr<Analytics>& shared();
  static void setShared(std::shared_ptr<Analytics> service);
};

}  // namespace torvik
