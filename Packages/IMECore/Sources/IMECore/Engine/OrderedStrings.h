#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvik {

// Strings in the order they were first added, each once. The typo passes walk their variant sets
// in this order, so equal scores give the same edges on every run; the hit look-ups use one as the
// set of readings already taken. Emptying keeps the storage, so a set reused from look-up to
// look-up allocates only while it grows.
//
// Threads: one at a time.
class OrderedStrings {
 public:
  static constexpr uint32_t kAbsent = 0;

  void clear() {
    count_ = 0;
    std::fill(slots_.begin(), slots_.end(), kAbsent);
  }
  // The position of `s` in the order, after adding it when it was not there yet.
  size_t insert(std::string_view s) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const size_t slot = slotOf(s);
    if (slots_[slot] != kAbsent) return slots_[slot] - 1;
    if (count_ == items_.size()) items_.emplace_back();
    items_[count_].assign(s);
    ++count_;
    slots_[slot] = static_cast<uint32_t>(count_);
    return count_ - 1;
  }
  // Adds `s`; true when it was not there yet.
  bool add(std::string_view s) {
    const size_t before = count_;
    insert(s);
    return count_ != before;
  }
  [[nodiscard]] bool contains(std::string_view s) const {
    return !slots_.empty() && slots_[slotOf(s)] != kAbsent;
  }
  [[nodiscard]] std::span<const std::string> ordered() const { return {items_.data(), count_}; }

 private:
  // The slot holding `s`, or the empty slot where it would go.
  [[nodiscard]] size_t slotOf(std::string_view s) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(s) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kAbsent || items_[slots_[i] - 1] == s) return i;
    }
  }
  void grow() {
    constexpr size_t kFirstSlots = 128;
    slots_.assign(slots_.empty() ? kFirstSlots : 2 * slots_.size(), kAbsent);
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < count_; ++k) {
      size_t i = std::hash<std::string_view>{}(items_[k]) & mask;
      while (slots_[i] != kAbsent) i = (i + 1) & mask;
      slots_[i] = static_cast<uint32_t>(k + 1);
    }
  }

  std::vector<std::string> items_;  // the first count_ are members; the rest keep their storage
  size_t count_ = 0;
  std::vector<uint32_t> slots_;  // position + 1 of a member, or kAbsent
};

}  // namespace torvik
