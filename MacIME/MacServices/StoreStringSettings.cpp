#include "MacIME/MacServices/StoreStringSettings.h"

#include <utility>

namespace torvik {

StoreStringSettings::StoreStringSettings(std::shared_ptr<platform::SettingsStore> store)
    : store_(std::move(store)) {}

std::optional<std::string> StoreStringSettings::string(std::string_view key) const {
  return store_->string(key);
}

void StoreStringSettings::setString(std::string_view key, std::string_view value) {
  // The store has logged a failure; callers of this interface treat writes as best effort.
  (void)store_->setString(key, value);
}

void StoreStringSettings::setInteger(std::string_view key, int64_t value) {
  (void)store_->setInteger(key, value);
}

void StoreStringSettings::setDouble(std::string_view key, double value) {
  (void)store_->setDouble(key, value);
}

}  // namespace torvik
