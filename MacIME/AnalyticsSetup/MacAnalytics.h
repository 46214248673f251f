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

// The version of the cloud word pack the shared engine published when it took the pack up
// (MacEngine::cloudPackVersion): the engine itself belongs to its own threads. Any thread.
[[nodiscard]] int64_t engineLexiconVersion();
// Whether the process's cloud account client (ZefraCloud::shared()) is signed in. Any thread.
[[nodiscard]] bool accountSignedIn();

// What the statistics learn from the features beside them. Called on the statistics queue, so
// each reads only what is safe from there.
struct Hooks {
  // The build of the cloud word pack in use; 0 when none.
  std::function<int64_t()> installedLexiconVersion = &engineLexiconVersion;
  // Takes a newer word-pack build the service announced; called on the main queue. By default
  // nothing, until the word-pack schedule installs its own.
  std::function<void(int64_t build)> lexiconAnnounced = [](int64_t) {};
  // Whether the cloud account is signed in.
  std::function<bool()> isSignedIn = &accountSignedIn;
};
[[nodiscard]] Hooks& hooks();

// The settings snapshot sent with every upload: Booleans as "1"/"0", the page size clamped to
// 3…9, the reply context mode's name, the network kind, the word-pack build and the interface
// locale.
[[nodiscard]] std::map<std::string, std::string> props(const platform::SettingsStore& settings);

// The base address the uploads go to, as `settings` are at the moment: "analyticsEndpoint" when
// it holds more than white space, else the service's address ("cloudBaseURL") when accepted;
// nothing when neither. Any thread.
[[nodiscard]] std::optional<std::string> endpoint(const platform::SettingsStore& settings);

}  // namespace torvik::MacAnalytics
