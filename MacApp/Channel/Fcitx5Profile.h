#pragma once

#include <string_view>

namespace torvik::Fcitx5Profile {

// Whether the text of an fcitx5 profile ($XDG_CONFIG_HOME/fcitx5/profile) puts the input method
// `name` into one of its input-method groups: some section "[Groups/<n>/Items/<m>]" has the entry
// "Name=<name>" (blanks around key and value, and double quotes around the value, ignored).
// Any bytes are accepted; anything that is not such an entry is skipped. Pure.
[[nodiscard]] bool listsInputMethod(std::string_view profile, std::string_view name);

}  // namespace torvik::Fcitx5Profile
