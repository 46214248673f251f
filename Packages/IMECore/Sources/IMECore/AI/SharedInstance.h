#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace torvik {

// The slot behind a service's shared()/setShared() pair: the instance set last, else one made by
// `make` on first use. A reference handed out by get() stays valid until the next set(). Safe
// from any thread; the instance itself keeps its own threading rules.
template <typename T>
class SharedInstance {
 public:
  template <typename Make>
  T& get(Make&& make) {
    std::lock_guard lock(mutex_);
    if (!instance_) instance_ = std::forward<Make>(make)();
    return *instance_;
  }
  void set(std::shared_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    instance_ = std::move(instance);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<T> instance_;
};

}  // namespace torvik
