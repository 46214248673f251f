#include "Security/SecretStore.h"

namespace torvik::platform {

std::optional<std::string> MemorySecretStore::read(std::string_view item) {
  std::lock_guard lock(mutex_);
  auto found = items_.find(item);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::expected<void, std::string> MemorySecretStore::write(std::string_view item,
                                                          std::string_view secret) {
  std::lock_guard lock(mutex_);
  items_.insert_or_assign(std::string(item), std::string(secret));
  return {};
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view item) {
  std::lock_guard lock(mutex_);
  if (auto found = items_.find(item); found != items_.end()) items_.erase(found);
  return {};
}

RememberingSecretStore::RememberingSecretStore(std::shared_ptr<SecretStore> store,
                                               std::function<std::string()> stamp,
                                               std::shared_ptr<const Clock> clock)
    : store_(std::move(store)),
      stamp_(std::move(stamp)),
      clock_(clock ? std::move(clock) : Clock::system()) {
  if (stamp_) stampSeen_ = stamp_();
}

void RememberingSecretStore::checkStamp() {
  if (!stamp_) return;
  std::string now = stamp_();
  if (now == stampSeen_) return;
  stampSeen_ = std::move(now);
  known_.clear();
  failedAt_.clear();
}

std::expected<std::optional<std::string>, std::string> RememberingSecretStore::askLocked(
    std::string_view item) {
  auto value = store_->lookup(item);
  if (value) {
    known_.insert_or_assign(std::string(item), *value);
    if (auto failed = failedAt_.find(item); failed != failedAt_.end()) failedAt_.erase(failed);
  } else {
    if (auto found = known_.find(item); found != known_.end()) known_.erase(found);
    failedAt_.insert_or_assign(std::string(item), clock_->monotonic());
  }
  return value;
}

std::optional<std::string> RememberingSecretStore::read(std::string_view item) {
  std::lock_guard lock(mutex_);
  checkStamp();
  if (auto found = known_.find(item); found != known_.end()) return found->second;
  if (auto failed = failedAt_.find(item);
      failed != failedAt_.end() && clock_->monotonic() - failed->second < kFailureRetry) {
    return std::nullopt;
  }
  return askLocked(item).value_or(std::nullopt);
}

std::expected<std::optional<std::string>, std::string> RememberingSecretStore::lookup(
    std::string_view item) {
  std::lock_guard lock(mutex_);
  checkStamp();
  return askLocked(item);
}

std::expected<void, std::string> RememberingSecretStore::write(std::string_view item,
                                                               std::string_view secret) {
  std::lock_guard lock(mutex_);
  auto written = store_->write(item, secret);
  // After a failure the store may hold either value: ask it again next time.
  if (written) {
    known_.insert_or_assign(std::string(item), std::string(secret));
  } else if (auto found = known_.find(item); found != known_.end()) {
    known_.erase(found);
  }
  return written;
}

std::expected<void, std::string> RememberingSecretStore::remove(std::string_view item) {
  std::lock_guard lock(mutex_);
  auto removed = store_->remove(item);
  if (removed) {
    known_.insert_or_assign(std::string(item), std::nullopt);
  } else if (auto found = known_.find(item); found != known_.end()) {
    known_.erase(found);
  }
  return removed;
}

}  // namespace torvik::platform
