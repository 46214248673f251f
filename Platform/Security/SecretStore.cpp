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

}  // namespace torvik::platform
