#pragma once

#include <optional>
#include <string>
#include <vector>

#include "IMECore/Languages/LearningPair.h"
#include "InputMethodKit/MenuItem.h"

namespace torvik {

namespace platform {
class SettingsStore;
}

// The menu the candidate bar's translate-language button opens: which language a lone Command
// press (and the sentence translation) writes in. A heading, the six first targets of the
// learning pair (recent choices first), the other languages in a submenu "更多语言", and, while
// an explicit target is set, an item to follow the pair again. Each choice carries its language
// code as the represented object (the empty string: follow the pair) under the action
// "pickTranslateTarget".
//
// Pure functions over the learning pair and the two settings; main thread for the store.
namespace TranslateTargetMenu {

inline constexpr std::string_view kPickAction = "pickTranslateTarget";
inline constexpr int64_t kFirstOptions = 6;

// The menu for `pair` with the stored "translateTarget" and "translateRecent" (absent: none).
[[nodiscard]] std::vector<imk::MenuItem> build(const LearningPair& pair,
                                               const std::optional<std::string>& target,
                                               const std::optional<std::string>& recent);

// Stores a choice: a known language becomes the target ("" for the learning language, which
// the pair follows anyway) and goes first in "translateRecent"; the follow item, or a code that
// names no language, stores "". Returns the counter name of the choice ("tr.target.follow" or
// "tr.target." + code).
std::string pick(const imk::MenuItem& item, const LearningPair& pair,
                 platform::SettingsStore& settings);

}  // namespace TranslateTargetMenu

}  // namespace torvik
