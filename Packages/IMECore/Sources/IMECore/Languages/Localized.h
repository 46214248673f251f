#pragma once

#include <string>
#include <string_view>

namespace torvik::languages {

// The interface text whose Chinese source text is `source`, in the current interface language.
// Every interface text of this module goes through here. There are no string tables yet, so the
// source text is returned unchanged. Callable from any thread.
[[nodiscard]] std::string localized(std::string_view source);

}  // namespace torvik::languages
