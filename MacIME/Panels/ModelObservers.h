#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace torvik {

// The observers of one view model: each is called after every change of a shown property, in
// the order they were added, and may remove itself (or another) while being called. Main thread.
class ModelObservers {
 public:
  // Calls `observer` after each change until remove(handle).
  uint64_t add(std::function<void()> observer);
  void remove(uint64_t handle);
  void notify() const;

  // Stores `value` in `field` and notifies, unless the two are equal. True when it changed.
  template <typename T>
  bool assign(T& field, T value) const {
    if (field == value) return false;
    field = std::move(value);
    notify();
    return true;
  }

 private:
  std::map<uint64_t, std::function<void()>> observers_;
  uint64_t next_ = 1;
};

}  // namespace torvik
