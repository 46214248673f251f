#pragma once

namespace torvik {

// Adds the factory of every settings page this build has to the PageRegistry. Called once at
// start-up, before the main window or a snapshot is made; pages without a factory show their
// placeholder.
void registerSettingsPages();

}  // namespace torvik
