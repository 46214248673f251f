#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Foundation/SettingsStore.h"

// The registered defaults of the settings both programs read: each program registers them in its
// own process (registration is never persisted), so the input method and the companion app show
// and act on the same value of a key that neither has stored.
namespace torvik::SharedDefaults {

using Defaults = std::vector<std::pair<std::string, platform::SettingValue>>;

// "englishFontLevel", registered by each program in a call of its own.
[[nodiscard]] const std::pair<std::string, platform::SettingValue>& englishFontLevel();

// The other keys both programs register, in the companion app's order.
[[nodiscard]] const Defaults& values();

}  // namespace torvik::SharedDefaults
