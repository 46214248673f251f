#pragma once

#include <string>
#include <string_view>

namespace torvik::languages {

// The interface text whose Chinese source text is `source`, in the interface language in force
// (L() of the localisation module; the source text itself when no table has it). Every interface
// text of this module goes through here. Callable from any thread.
[[nodiscard]] std::string localized(std::string_view source);

}  // namespace torvik::languages
