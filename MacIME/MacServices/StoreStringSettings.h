#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/SettingsStore.h"
#include "IMECore/Languages/StringSettings.h"

namespace torvik {

// The core's string-settings interface over a settings store, so core code (the learning pair,
// the engine's memory audit) reads and writes the suite both programs share.
//
// string() gives texts, and numbers in decimal form (so a number another program stored reads as
// its text); setString() stores a text, setInteger() and setDouble() a number of that type. A
// failed write is logged by the store and otherwise dropped, as the interface has no way to report
// it. Thread-safe.
class StoreStringSettings final : public StringSettings {
 public:
  // `store` must not be null.
  explicit StoreStringSettings(std::shared_ptr<platform::SettingsStore> store);

  [[nodiscard]] std::optional<std::string> string(std::string_view key) const override;
  void setString(std::string_view key, std::string_view value) override;
  void setInteger(std::string_view key, int64_t value) override;
  void setDouble(std::string_view key, double value) override;

 private:
  std::shared_ptr<platform::SettingsStore> store_;
};

}  // namespace torvik
