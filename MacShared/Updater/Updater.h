#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"

// The program's self-update, shared by both programs: the release check for this platform, the
// developer switch that points the checks at a test server, the rule of when the input method's
// toast may show, and the update job that only the companion app runs.
//
// A release package is a signed archive. Nothing in it is unpacked or run before the package has
// passed every check: its size, its SHA-256 against the digest the service registered, and a
// detached Ed25519 signature over the whole archive by one of the trusted keys (the key compiled
// into this build, and one more the setting kSigningKeyKey may add). It is then unpacked with
// libarchive into a new versioned folder under the user's install root (~/.local/lib/torvik),
// refusing absolute paths, "..", links that lead out of the folder and device files, and switched
// in by replacing the symbolic link "current" atomically; the new companion app is then started
// with "--updated".
//
// Threads: main thread, unless a member says otherwise.
namespace torvik::Updater {

// The platform word of the release check and of the statistics.
inline constexpr std::string_view kPlatform = "linux";
// The in-process notification posted when a check changed the available release.
inline constexpr std::string_view kChanged = "ZefraUpdateChanged";
inline constexpr std::string_view kDebugEndpointKey = "update.debugEndpoint";
inline constexpr std::string_view kPromptBuildKey = "update.promptBuild";
inline constexpr std::string_view kPromptCountKey = "update.promptCount";
inline constexpr std::string_view kPromptAtKey = "update.promptAt";
// A second trusted signing key: 32 bytes of an Ed25519 public key, base64.
inline constexpr std::string_view kSigningKeyKey = "update.signingKey";
// The marker in the support folder naming the build being installed.
inline constexpr std::string_view kMarkerFileName = "updating";
inline constexpr std::string_view kLogFileName = "install.log";

// The settings of the release check (the shared suite); null until the program sets it. Setting
// them also makes the release check's default endpoint the service's address in `store`
// ("cloudBaseURL") followed by UpdateCheck::kPath, read again at every check; null removes it.
[[nodiscard]] std::shared_ptr<platform::SettingsStore> defaults();
void setDefaults(std::shared_ptr<platform::SettingsStore> store);

// Where the updater's counters go; nothing until the program sets a callback.
void setCount(std::function<void(std::string_view)> count);
void count(std::string_view name);

// Observers of kChanged. Returns a token for removeObserver().
uint64_t addObserver(std::function<void()> observer);
void removeObserver(uint64_t token);
void postChanged();

// The operating system's version from os-release text ("VERSION_ID", else "VERSION"): its
// leading numbers joined by "." and padded to three parts ("12" → "12.0.0"); "0.0.0" when none.
[[nodiscard]] std::string paddedOSVersion(std::string_view osRelease);
// paddedOSVersion() of /etc/os-release, else /usr/lib/os-release.
[[nodiscard]] std::string osVersion();

// The developer endpoint: in developer builds only, a non-empty "update.debugEndpoint" replaces
// the update endpoint and lets package addresses be plain http to 127.0.0.1.
void applyTestSwitches();
// That endpoint as `store` names it now, when it is in force; the word-pack check asks there too.
[[nodiscard]] std::optional<std::string> testEndpoint(const platform::SettingsStore& store);

// The release check for this platform. Posts kChanged when the available release changed. A
// check that is on (a release build, or "update.debugBuild") and due or forced fails at once when
// no usable service address is set. The completion may be null.
void check(bool force, UpdateCheck::Completion completion);

// The available release when the toast is due now, recording that it is shown: a new build at
// once; the same build again after a day, at most three times; a mandatory one every 300 s.
[[nodiscard]] std::optional<UpdateCheck::Release> promptIfDue();

// The stage of an update job.
struct Stage {
  enum class Kind { downloading, failed, verifying, installing };
  Kind kind = Kind::downloading;
  double progress = 0;    // downloading: 0 to 1
  std::string message{};  // failed: the message for the user

  [[nodiscard]] static Stage downloading(double progress) { return {Kind::downloading, progress}; }
  [[nodiscard]] static Stage failed(std::string message) {
    return {Kind::failed, 0, std::move(message)};
  }
  [[nodiscard]] static Stage verifying() { return {Kind::verifying}; }
  [[nodiscard]] static Stage installing() { return {Kind::installing}; }
  friend bool operator==(const Stage&, const Stage&) = default;
};

// The signing key compiled into this build (an Ed25519 public key).
[[nodiscard]] std::span<const uint8_t, 32> builtInSigningKey();

// Whether `signature` is an Ed25519 signature of the file's whole content by `publicKey`. The
// file is mapped, not read into memory. False for any failure.
[[nodiscard]] bool verifySignature(const std::filesystem::path& file,
                                   std::span<const uint8_t> signature,
                                   std::span<const uint8_t> publicKey);

// Unpacks `archive` into `target` (created; must not exist yet). Every entry must be a folder, a
// regular file or a symbolic link whose target stays inside `target`; an absolute path, a ".."
// part, a hard link, a device, FIFO or socket refuses the whole archive. Returns the reason of a
// refusal, or none when everything was unpacked. Any thread.
[[nodiscard]] std::optional<std::string> extractSafely(const std::filesystem::path& archive,
                                                       const std::filesystem::path& target);

// One update job: downloads the release's package into its folder, verifies it, installs it
// and relaunches the companion app. Reports its stages on the main queue. Only one job runs at a
// time (the companion app keeps it).
class Job : public std::enable_shared_from_this<Job> {
 public:
  struct Options {
    std::filesystem::path dir{};          // the package folder ("ZefraUpdate" in the caches)
    std::filesystem::path installRoot{};  // where versions live ("~/.local/lib/torvik")
    std::filesystem::path supportDir{};   // the support folder (the marker)
    // Trusted signing keys; empty: the built-in key and the one kSigningKeyKey adds.
    std::vector<std::vector<uint8_t>> trustedKeys{};
    platform::HttpClient* http = nullptr;  // null: the shared client
    // Starts the program with the arguments, never through a shell; true when it started. The
    // companion app passes platform::Workspace::spawnDetached; null: the relaunch fails (the
    // new version stays installed and the user is asked to reopen the app).
    std::function<bool(const std::filesystem::path&, std::span<const std::string>)> launch{};
    // Ends the running process after a successful relaunch (by default: std::exit(0)).
    std::function<void()> terminate{};
    // Tells the running input method once the new version is switched in: it quits, so that the
    // desktop starts it again and it hands over to the new version; null: it runs on as it is.
    std::function<void()> restartInputMethod{};
    // The program relaunched when the new version has none: the running program.
    std::filesystem::path runningProgram{};
  };

  // The package folder ($XDG_CACHE_HOME or ~/.cache, + "ZefraUpdate"), the install root
  // (~/.local/lib/torvik, beside $XDG_DATA_HOME) and the support folder ($XDG_DATA_HOME or
  // ~/.local/share, + "Torvik") of this user, and the running program.
  [[nodiscard]] static Options defaultOptions();

  [[nodiscard]] static std::shared_ptr<Job> make(UpdateCheck::Release release,
                                                 std::function<void(const Stage&)> report,
                                                 Options options);

  // Checks the address, prepares the folder (keeping only this release's package), counts
  // "update.start", and verifies a kept package or downloads it.
  void start();

  [[nodiscard]] const UpdateCheck::Release& release() const { return release_; }
  [[nodiscard]] std::filesystem::path packagePath() const;
  // None when the package passes every check, else the message for the user. Any thread.
  [[nodiscard]] std::optional<std::string> verify() const;

 private:
  Job(UpdateCheck::Release release, std::function<void(const Stage&)> report, Options options);
  void download();
  void verifyAndInstall(bool redownloadOnMismatch);
  [[nodiscard]] std::optional<std::string> install();
  void relaunch();
  void fail(const std::string& message);
  void report(Stage stage);

  UpdateCheck::Release release_;
  std::function<void(const Stage&)> report_;
  Options options_;
  platform::HttpTask task_;
};

// The job in progress, or null. Set by the companion app; cleared when a job fails.
[[nodiscard]] std::shared_ptr<Job>& job();

// The options every job install() starts gets; null: Job::defaultOptions(). The companion app
// sets one that adds its relaunch.
void setJobOptions(std::function<Job::Options()> make);

// Starts the one update job for `release` unless a job runs already; each stage reaches
// `progress` on the main queue, and a failed stage first releases the job, so that a later
// install() starts afresh (reusing a package that was kept).
void install(const UpdateCheck::Release& release, std::function<void(const Stage&)> progress);

// The running version as the user is shown it: "1.2（2026010100）" for a release build, the
// version with the development mark for a developer build ("1.0" when no version was built in).
[[nodiscard]] std::string currentVersionText();

// After a relaunch with "--updated": forgets the installed release, removes the marker in
// `supportDir` (errors ignored) and posts kChanged.
void noteUpdated(const std::filesystem::path& supportDir);

}  // namespace torvik::Updater
