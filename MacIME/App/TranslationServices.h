#pragma once

namespace torvik {

// Installs the AI features' process-wide services over the support folder and the shared
// settings: the prompt files, the sent-message log, the style memory and the translator, and
// hands the translator's cache to the candidate bar and the commit (glosses, translations of
// candidates). Main thread, once at start-up, after the engine host is configured.
void startTranslationServices();

}  // namespace torvik
