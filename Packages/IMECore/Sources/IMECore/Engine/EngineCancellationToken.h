#pragma once

#include <mutex>

namespace torvik {

// A cancelled flag shared between the thread that runs one engine request and the thread that
// may abandon it. Cancellation cannot be undone. Both members are safe from any thread.
class EngineCancellationToken {
 public:
  void cancel() {
    std::lock_guard guard(lock_);
    value_ = true;
  }
  [[nodiscard]] bool isCancelled() const {
    std::lock_guard guard(lock_);
    return value_;
  }

 private:
  mutable std::mutex lock_;
  bool value_ = false;
};

}  // namespace torvik
