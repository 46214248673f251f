#pragma once

#include <filesystem>
#include <string>

namespace torvik {

// What a user without the AI service is told once, in the interface language: the features that
// need it, the settings key of its address in `settingsFile`, where its token goes (`tokenFile`)
// and the companion app's page that will offer both.
[[nodiscard]] std::string translationSetupAdvice(const std::filesystem::path& settingsFile,
                                                 const std::filesystem::path& tokenFile);

// Installs the AI features' process-wide services over the support folder and the shared
// settings: the prompt files, the sent-message log, the style memory and the translator, and
// hands the translator's cache to the candidate bar and the commit (glosses, translations of
// candidates). Main thread, once at start-up, after the engine host is configured.
void startTranslationServices();

}  // namespace torvik
