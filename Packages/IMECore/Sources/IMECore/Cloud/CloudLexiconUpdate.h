#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"

namespace torvik {

// Keeps the installed cloud word pack current: asks the update endpoint whether a newer pack
// exists, downloads the offer into the pack folder, verifies its size and SHA-256, installs it
// (CloudLexicon::install) and reports an Outcome. Decides when a routine check is due, lets one
// refresh run at a time, and follows pack builds the statistics service announces, retrying a
// failed one after 60 s, doubling up to 1,800 s. It never touches the running engine.
//
// Threads: every entry point on the main thread; completions run on the main queue. Downloading
// and installing run off the main thread.
namespace CloudLexiconUpdate {

struct Outcome {
  enum class Kind { installed, upToDate, failed };
  Kind kind = Kind::upToDate;
  int64_t version = 0;  // the installed version, for `installed`

  [[nodiscard]] static Outcome installed(int64_t version) { return {Kind::installed, version}; }
  [[nodiscard]] static Outcome upToDate() { return {Kind::upToDate, 0}; }
  [[nodiscard]] static Outcome failed() { return {Kind::failed, 0}; }
  // "installed(<version>)", "upToDate" or "failed".
  [[nodiscard]] std::string name() const;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

using Completion = std::function<void(Outcome)>;

inline constexpr std::string_view kAutoKey = "cloudLexicon.auto";
inline constexpr std::string_view kLastCheckKey = "cloudLexicon.lastCheck";
inline constexpr std::string_view kIntervalKey = "cloudLexicon.interval";
inline constexpr std::string_view kNoticeBuildKey = "cloudLexicon.noticeBuild";
inline constexpr std::string_view kNoticeRetryAtKey = "cloudLexicon.noticeRetryAt";
inline constexpr std::string_view kNoticeFailuresKey = "cloudLexicon.noticeFailures";

// Seconds between routine checks when the service has not said.
inline constexpr double kDefaultInterval = 21600;
// The largest pack accepted.
inline constexpr int64_t kMaxPackBytes = 20 << 20;
// Retries of an announced build: the first delay, the longest, and the failures counted.
inline constexpr double kFirstRetryDelay = 60;
inline constexpr double kLongestRetryDelay = 1800;
inline constexpr int64_t kMaxCountedFailures = 6;
// An announcement arriving while a refresh runs is looked at again this much later.
inline constexpr double kBusyRetryDelay = 30;

// Whom a refresh talks to and what it says about the asker.
struct Context {
  std::shared_ptr<platform::SettingsStore> settings = nullptr;  // the refresh state (keys above)
  platform::HttpClient* http = nullptr;                         // null: HttpClient::shared()
  std::shared_ptr<const platform::Clock> clock = nullptr;       // wall time; null: the system's
  std::string endpoint{};          // the update endpoint's full address
  bool allowLoopbackHttp = false;  // a loopback http endpoint and pack address are accepted
  std::string appKey{};
  std::string appVersion{};
  std::string deviceID{};
  std::string osVersion{};
};

// "cloudLexicon.auto": true when missing or not stored as a Boolean.
[[nodiscard]] bool isAuto(const platform::SettingsStore& settings);
// Whether the service's interval (else kDefaultInterval) has passed since the last answered
// check; true when there was none.
[[nodiscard]] bool isDue(const platform::SettingsStore& settings, double now);
// The last answered check (seconds since 1970), when there was one.
[[nodiscard]] std::optional<double> lastCheck(const platform::SettingsStore& settings);

// One refresh of the pack in `directory`. Starts only when forced or automatic and due, and no
// other refresh runs; otherwise `completion` gets upToDate at once, before this returns.
void refresh(const std::filesystem::path& directory, const Context& context, bool force,
             Completion completion);

// Follows an announced pack build (a call off the main thread is moved there): refreshes when it
// is newer than the installed pack, and after a failure tries again 60, 120, 240 … 1,800 s later
// until that build (or a newer one) is in or the service says there is nothing newer. The
// completion runs for every refresh it makes, not when the build is already in.
void refreshAnnounced(int64_t build, const std::filesystem::path& directory, const Context& context,
                      Completion completion);

// True while a refresh that sent its request has not delivered its outcome. Main thread.
[[nodiscard]] bool isRunning();

}  // namespace CloudLexiconUpdate
}  // namespace torvik
