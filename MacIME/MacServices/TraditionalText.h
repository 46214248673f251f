#pragma once

#include <string>
#include <string_view>

namespace torvik {

// Simplified to traditional Chinese through ICU's "Hans-Hant" transform; text it cannot convert
// comes back unchanged. Safe from any thread.
[[nodiscard]] std::string toTraditional(std::string_view text);

// toTraditional() when the setting "traditional" is on, else the text unchanged.
[[nodiscard]] std::string toTraditionalIfNeeded(std::string_view text);

}  // namespace torvik
