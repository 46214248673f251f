#pragma once

#include <memory>
#include <utility>

namespace torvik::seam {

// The installed instance of a seam class T: an instance of T itself (the inert default) until a
// feature installs its own. Main thread only, like the seams.
template <typename T>
std::shared_ptr<T>& slot() {
  static std::shared_ptr<T> instance = std::make_shared<T>();
  return instance;
}

// Installs `value`; null restores the default.
template <typename T>
void install(std::shared_ptr<T> value) {
  slot<T>() = value ? std::move(value) : std::make_shared<T>();
}

}  // namespace torvik::seam
