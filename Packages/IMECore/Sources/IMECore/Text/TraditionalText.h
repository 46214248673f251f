#pragma once

#include <string>
#include <string_view>

namespace torvik::text {

// `text` in Traditional Chinese characters through ICU's "Hans-Hant" transform (forward); other
// characters stay. Text the transform cannot take, or a missing transform, comes back unchanged.
// Safe from any thread.
[[nodiscard]] std::string toTraditional(std::string_view text);

}  // namespace torvik::text
