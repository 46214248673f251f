#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Foundation/SettingsStore.h"
#include "IMECore/Analytics/AnalyticsService.h"

// The input method's usage statistics: the one AnalyticsService of the process, over
// "analytics.json" in the support folder (MacEngine::supportDir()), switched by the setting
// "analyticsEnabled" and identified by the device identity (MacDeviceIdentity, with the random
// "analyticsDeviceID" as its fallback). Uploads carry the platform "linux", the component "ime",
// this build's version and number, the padded os-release version, the DMI model and a snapshot
// of the settings (props()).
//
// Threads: main thread, except props(), which the statistics queue calls.
namespace torvik::MacAnalytics {

// Start-up, once: makes and starts the service, installs it as Analytics::shared() (so sessions
// and the controller count into it), counts "ime.launch", and saves the statistics when the
// application quits (waiting for the write, as the process ends right after).
void start();

// The process's service, made on first use and kept until exit (so it may be borrowed), started
// by start(); the AI clients take it as their UsageCounters. Before start() it records nothing.
[[nodiscard]] const std::shared_ptr<AnalyticsService>& service();

// What the statistics learn from the features beside them; each answers as a process without
// that feature would until the feature installs its own. Called on the statistics queue.
struct Hooks {
  // The build of the cloud word pack in use; 0 when none. By default the shared engine's pack,
  // read once the engine worker is idle.
  std::function<int64_t()> installedLexiconVersion{};
  // Takes a newer word-pack build the service announced; called on the main queue.
  std::function<void(int64_t build)> lexiconAnnounced = [](int64_t) {};
  // Whether the cloud account is signed in.
  std::function<bool()> isSignedIn = [] { return false; };
};
[[nodiscard]] Hooks& hooks();

// The settings snapshot sent with every upload: Booleans as "1"/"0", the page size clamped to
// 3…9, the reply context mode's name, the network kind, the word-pack build and the interface
// locale.
[[nodiscard]] std::map<std::string, std::string> props(const platform::SettingsStore& settings);

}  // namespace torvik::MacAnalytics
