#include "Frontend/fcitx5/KeyHold.h"

#include <utility>
#include <vector>

namespace torvik::fcitx5 {

bool KeyHold::hold(HeldKey key, uint64_t now) {
  if (held_.empty()) firstAt_ = now;
  held_.push_back(std::move(key));
  return held_.size() >= limits_.keys || now - firstAt_ >= limits_.micros;
}

std::optional<uint64_t> KeyHold::deadline() const {
  if (held_.empty()) return std::nullopt;
  return firstAt_ + limits_.micros;
}

std::vector<KeyHold::HeldKey> KeyHold::takeAll() {
  std::vector<HeldKey> keys;
  keys.swap(held_);
  return keys;
}

std::vector<KeyHold::HeldKey> KeyHold::take(uint64_t session) {
  std::vector<HeldKey> taken;
  std::erase_if(held_, [&](HeldKey& key) {
    if (key.session != session) return false;
    taken.push_back(std::move(key));
    return true;
  });
  return taken;
}

std::vector<KeyHold::HeldKey> KeyHold::handOver() {
  givenUp_ = false;
  return takeAll();
}

std::vector<KeyHold::HeldKey> KeyHold::giveUp() {
  givenUp_ = true;
  return takeAll();
}

}  // namespace torvik::fcitx5
