#include "IMECore/Languages/StringSettings.h"

namespace torvik {

std::optional<std::string> MemoryStringSettings::string(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemoryStringSettings::setString(std::string_view key, std::string_view value) {
  const std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::string(value));
  ++writes_;
}

size_t MemoryStringSettings::writeCount() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace torvik
