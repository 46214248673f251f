#pragma once

#include <filesystem>
#include <string>

namespace torvik {

// What a user without the AI service is told once, in the interface language: the features that
// need it, the settings key of its address in `settingsFile` and where its token goes
// (`tokenFile`). Any thread that may make interface texts.
[[nodiscard]] std::string translationSetupAdvice(const std::filesystem::path& settingsFile,
                                                 const std::filesystem::path& tokenFile);

}  // namespace torvik
