#pragma once

#include <utility>

namespace torvik {

// Gives an engine switch its value for one step and a fixed value afterwards, however the step
// ends. Request switches (`abbrHeavy`, `vowelAsInitial`, `rerankSuspended`, `diagForce`) change
// how every later query scores, so an early return must never leave one set.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& target, T during, T after) : target_(target), after_(std::move(after)) {
    target_ = std::move(during);
  }
  ~ScopedValue() { target_ = std::move(after_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T after_;
};

}  // namespace torvik
