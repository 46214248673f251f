#include "IMECore/Languages/StringSettings.h"

#include <charconv>
#include <system_error>

namespace torvik {

void StringSettings::setInteger(std::string_view key, int64_t value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error == std::errc{}) setString(key, std::string_view(buffer, end));
}

void StringSettings::setDouble(std::string_view key, double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error == std::errc{}) setString(key, std::string_view(buffer, end));
}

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
