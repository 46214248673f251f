#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"

// The release check shared by both programs: asks the cloud service's update endpoint whether a
// newer release exists, keeps the answer in the shared settings and decides when to ask again.
// The same request and reply reading serve the cloud word-pack check (platform "lexicon").
//
// Threads: main thread. Completions run on the main queue; a check that sends no request (an
// unusable endpoint, a developer build, a check not yet due) calls its completion before it
// returns.
namespace torvik::UpdateCheck {

// A release on offer. Stored as JSON under kAvailableKey; two releases are equal when all their
// fields are.
struct Release {
  std::string version{};  // shown to the user; may be ""
  int64_t build = 0;      // greater than 0
  std::string notes{};    // may be ""
  std::string url{};      // address of the package
  int64_t size = 0;       // bytes; 0 when the service gave none
  std::string sha256{};   // lower-case hexadecimal; may be ""
  bool mandatory = false;
  // The detached Ed25519 signature over the package, base64; "" when the service gave none (such
  // a package is never installed).
  std::string signature{};

  friend bool operator==(const Release&, const Release&) = default;

  // Compact JSON with the field names as keys ("signature" only when not empty).
  [[nodiscard]] std::string encoded() const;
  // The release in `json`; none unless it is an object holding the seven keys other than
  // "signature" with their types.
  [[nodiscard]] static std::optional<Release> decode(std::string_view json);
};

// What a check came to: an answer (a release or none, and the interval the service asked for,
// seconds; 0 when no request was sent), or a failure.
struct Outcome {
  bool answered = false;
  std::optional<Release> release{};
  double interval = 0;

  [[nodiscard]] static Outcome failed() { return {}; }
  [[nodiscard]] static Outcome answer(std::optional<Release> release, double interval) {
    return {true, std::move(release), interval};
  }
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
using Completion = std::function<void(const Outcome&)>;

inline constexpr std::string_view kAvailableKey = "update.available";
inline constexpr std::string_view kLastCheckKey = "update.lastCheck";
inline constexpr std::string_view kIntervalKey = "update.interval";
inline constexpr std::string_view kDebugBuildKey = "update.debugBuild";
inline constexpr std::string_view kPath = "/v1/update";
// Builds from here up are release builds; lower ones are developer builds.
inline constexpr int64_t kFirstReleaseBuild = 2000000000;
inline constexpr double kDefaultInterval = 14400;
inline constexpr double kShortestInterval = 600;
inline constexpr double kRequestTimeout = 15;

// The process's collaborators and configuration. Defaults: no endpoint (every check fails at
// once), no insecure addresses, no application key, the build and version this program was built
// with, the system clock and the shared HTTP client.
struct Environment {
  // The full address of the update endpoint, set in place of the default one (the developer
  // switch, tests); empty: defaultEndpoint.
  std::string endpoint{};
  // The full address of the update endpoint at the service's address as configured now, asked at
  // every request; none, or an empty answer: no endpoint.
  std::function<std::string()> defaultEndpoint{};
  // While true, a release address may also be plain http to 127.0.0.1 (a local test server).
  bool allowInsecureForTesting = false;
  std::string appKey{};
  std::string buildText{};    // the program's build number as text
  std::string versionText{};  // the program's version shown to the user
  std::shared_ptr<const platform::Clock> clock = nullptr;  // null: the system clock
  platform::HttpClient* http = nullptr;                    // null: the shared client
};
[[nodiscard]] Environment environment();
// Replaces the whole environment (tests; the program's start-up).
void setEnvironment(Environment environment);
void setEndpoint(std::string endpoint);
void setDefaultEndpoint(std::function<std::string()> endpoint);
// Where a request goes now: the endpoint set, else the default one's answer; "" when neither.
[[nodiscard]] std::string endpoint();
// Whether endpoint() can be asked at all (an http or https address); a request without one
// fails at once.
[[nodiscard]] bool endpointUsable();
void setAllowInsecureForTesting(bool allow);
void setAppKey(std::string appKey);

// The running program's build: the build text read as a decimal integer (an optional leading "+"
// or "-"); 0 for an empty text, any other character or an overflow.
[[nodiscard]] int64_t currentBuild();
[[nodiscard]] int64_t buildNumber(std::string_view text);
[[nodiscard]] std::string currentVersion();
// "update.debugBuild" when above 0; else the current build when it is a release build; else none.
[[nodiscard]] std::optional<int64_t> effectiveBuild(const platform::SettingsStore& defaults);

// Whether `url` may serve as a package address: "https://…", or, while insecure addresses are
// allowed, "http://127.0.0.1" followed by the end, ":" or "/" (never a host that merely begins
// with those digits).
[[nodiscard]] bool isAcceptedPackageURL(std::string_view url);

// The release in the JSON text of a reply's "update" value; none for anything but an object with
// a positive "build" and an accepted "url".
[[nodiscard]] std::optional<Release> parse(std::string_view updateJSON);
// Reads one reply of the update endpoint: an answer only for status 200 and a JSON object whose
// "ok" is true; its "interval" (14400 when missing, at least 600) and "update".
[[nodiscard]] Outcome readReply(int64_t status, std::string_view body);

// Sends one update request and hands the outcome to the completion. Stores nothing.
void ask(std::string_view platform, int64_t build, std::string_view appVersion,
         std::string_view deviceID, std::string_view osVersion, Completion completion);

// The release check: asks only for release builds (or with "update.debugBuild") and only when due
// unless forced, and stores an answer in `defaults`. The completion may be null.
void refresh(std::string_view platform, std::shared_ptr<platform::SettingsStore> defaults,
             std::string deviceID, std::string osVersion, bool force, Completion completion);

// Stores an answer: the release (or its removal), the time and the interval.
void store(const std::optional<Release>& release, double interval,
           platform::SettingsStore& defaults);
[[nodiscard]] bool isDue(const platform::SettingsStore& defaults);
// The stored release when it is newer than the running program (or "update.debugBuild"); none
// for developer builds.
[[nodiscard]] std::optional<Release> available(const platform::SettingsStore& defaults);

}  // namespace torvik::UpdateCheck
