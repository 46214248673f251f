#pragma once

#include <filesystem>
#include <string_view>

#include "IMECore/Languages/LearningPair.h"
#include "IMECore/Languages/StringSettings.h"

namespace torvik {

// Loads and stores the learning pair in the shared settings, so that both programs see the same
// pair. Callable from any thread that may use `settings`.
namespace MacLearningPair {

// The name of the user lexicon file whose absence in the support folder marks a fresh install.
inline constexpr std::string_view kUserLexiconFileName = "user_lexicon.json";

// True when `supportFolder` (the input method's support folder, $XDG_DATA_HOME/Torvik) holds no
// user lexicon file. A folder that cannot be examined counts as not fresh.
[[nodiscard]] bool isFreshInstall(const std::filesystem::path& supportFolder);

// The stored pair, resolved with `uiLanguage` (the interface language in force, such as "ja")
// and the fresh-install test on `supportFolder`. On a fresh install with neither key set, the
// resolved pair is written back so that later reads and the other program agree; otherwise
// nothing is written.
[[nodiscard]] LearningPair read(StringSettings& settings, std::string_view uiLanguage,
                                const std::filesystem::path& supportFolder);

// Stores the raw values of `pair` under LearningPair::nativeKey and LearningPair::learningKey.
void write(const LearningPair& pair, StringSettings& settings);

}  // namespace MacLearningPair

}  // namespace torvik
