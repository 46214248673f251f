#include "MacIME/Panels/ModelObservers.h"

#include <utility>
#include <vector>

namespace torvik {

uint64_t ModelObservers::add(std::function<void()> observer) {
  const uint64_t handle = next_++;
  observers_.emplace(handle, std::move(observer));
  return handle;
}

void ModelObservers::remove(uint64_t handle) { observers_.erase(handle); }

void ModelObservers::notify() const {
  // A copy of the handles, so that an observer may remove itself or another.
  std::vector<uint64_t> handles;
  handles.reserve(observers_.size());
  for (const auto& entry : observers_) handles.push_back(entry.first);
  for (const uint64_t handle : handles) {
    const auto it = observers_.find(handle);
    // A copy: the observer may remove itself while it runs.
    if (it != observers_.end()) std::function<void()>(it->second)();
  }
}

}  // namespace torvik
