#pragma once

#include <memory>
#include <string_view>

namespace torvik {

// Where the input method posts events for the companion app (name and message text). The real
// channel installs itself at start-up; until then, and in tests that do not care, events go to a
// sink that drops them.
//
// Threads: shared() and setShared() are safe from any thread; post() is called on the main thread.
class AppEventSink {
 public:
  virtual ~AppEventSink() = default;

  // Sends one event. Must not block for long and must not throw.
  virtual void post(std::string_view name, std::string_view message) = 0;

  // The installed sink; never null.
  [[nodiscard]] static std::shared_ptr<AppEventSink> shared();
  // Installs `sink`; null restores the sink that drops every event.
  static void setShared(std::shared_ptr<AppEventSink> sink);
};

}  // namespace torvik
