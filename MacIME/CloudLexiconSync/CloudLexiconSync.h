#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/Cloud/CloudLexiconUpdate.h"

namespace torvik {

// The input method's driver of cloud word packs: routine checks 30 s after start-up and then
// hourly, the check the companion app asks for (answered with the event "lexiconChecked"), the
// pack builds the statistics service announces, and after every installation the new pack
// loaded off the main thread and swapped into the running engine (swapCloudPack).
//
// Threads: main thread.
namespace CloudLexiconSync {

struct Options {
  // The refresh state and the service's address; null: the input method's settings.
  std::shared_ptr<platform::SettingsStore> settings = nullptr;
  // Null: HttpClient::shared().
  platform::HttpClient* http = nullptr;
  // Wall time of the refresh state; null: the engine host's clock.
  std::shared_ptr<const platform::Clock> clock = nullptr;
  // The update endpoint's address; null: in a developer build a non-empty "update.debugEndpoint",
  // else the setting "cloudBaseURL" followed by "/v1/update", as the settings are at each check.
  std::function<std::optional<std::string>()> endpoint = nullptr;
  // The installation's application key, sent with every check.
  std::string appKey{};
};

// Replaces the options and stops the routine checks; for start-up (the application key, before
// start()) and tests.
void configure(Options options);

// Start-up, once: installs the companion app's "check now" and schedules the routine checks.
void start();

// One pack check; a forced one answers the companion app with "lexiconChecked".
void check(bool force);

// Follows a pack build the statistics service announced.
void checkAnnounced(int64_t build);

// The refresh's view of the running input method: settings, endpoint, device and versions.
[[nodiscard]] CloudLexiconUpdate::Context context();

// The operating system's version from os-release text (VERSION_ID) as major.minor.patch, missing
// parts 0: "12" gives "12.0.0", "22.04" gives "22.4.0"; "0.0.0" when there is none.
[[nodiscard]] std::string osVersion(std::string_view osRelease);

}  // namespace CloudLexiconSync
}  // namespace torvik
