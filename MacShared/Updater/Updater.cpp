#include "MacShared/Updater/Updater.h"

#include <map>
#include <mutex>

#include "Foundation/Clock.h"
#include "Foundation/RegularFile.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace torvik::Updater {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<platform::SettingsStore> defaults;
  std::function<void(std::string_view)> count;
  std::map<uint64_t, std::function<void()>> observers;
  std::function<Job::Options()> jobOptions;
  uint64_t nextToken = 1;
};

State& state() {
  static auto* shared = new State;
  return *shared;
}

constexpr double kMandatoryRepeat = 300;
constexpr double kOrdinaryRepeat = 86400;
constexpr int64_t kOrdinaryShowings = 3;

double now() {
  const auto clock = UpdateCheck::environment().clock;
  return (clock ? clock : platform::Clock::system())->now();
}

}  // namespace

std::shared_ptr<platform::SettingsStore> defaults() {
  std::lock_guard lock(state().mutex);
  return state().defaults;
}

void setDefaults(std::shared_ptr<platform::SettingsStore> store) {
  std::function<std::string()> endpoint;
  if (store) {
    endpoint = [store] {
      const auto base = AIAccess::serviceBaseURL(*store);
      return base ? *base + std::string(UpdateCheck::kPath) : std::string();
    };
  }
  UpdateCheck::setDefaultEndpoint(std::move(endpoint));
  std::lock_guard lock(state().mutex);
  state().defaults = std::move(store);
}

void setCount(std::function<void(std::string_view)> count) {
  std::lock_guard lock(state().mutex);
  state().count = std::move(count);
}

void count(std::string_view name) {
  std::function<void(std::string_view)> counter;
  {
    std::lock_guard lock(state().mutex);
    counter = state().count;
  }
  if (counter) counter(name);
}

uint64_t addObserver(std::function<void()> observer) {
  std::lock_guard lock(state().mutex);
  const uint64_t token = state().nextToken++;
  state().observers.emplace(token, std::move(observer));
  return token;
}

void removeObserver(uint64_t token) {
  std::lock_guard lock(state().mutex);
  state().observers.erase(token);
}

void postChanged() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(state().mutex);
    for (const auto& [token, observer] : state().observers) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer();
}

std::string paddedOSVersion(std::string_view osRelease) {
  std::string_view value;
  for (const std::string_view key : {"VERSION_ID", "VERSION"}) {
    for (auto line : text::splitLines(osRelease, false)) {
      line = text::trimWhitespace(line);
      if (!line.starts_with(key) || line.substr(key.size(), 1) != "=") continue;
      value = line.substr(key.size() + 1);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
      }
      break;
    }
    if (!value.empty()) break;
  }
  std::vector<std::string> parts;
  std::string current;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      current.push_back(c);
    } else if (c == '.' && !current.empty()) {
      parts.push_back(std::move(current));
      current.clear();
    } else {
      break;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  std::string padded;
  for (size_t i = 0; i < 3; ++i) {
    if (i > 0) padded.push_back('.');
    padded.append(i < parts.size() ? std::to_string(std::stoll(parts[i].substr(0, 18))) : "0");
  }
  return padded;
}

std::string osVersion() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto bytes = platform::RegularFile::read(path, {.maxBytes = 64 << 10})) {
      return paddedOSVersion(*bytes);
    }
  }
  return paddedOSVersion("");
}

std::optional<std::string> testEndpoint(const platform::SettingsStore& store) {
  if (UpdateCheck::currentBuild() >= UpdateCheck::kFirstReleaseBuild) return std::nullopt;
  auto endpoint = store.string(kDebugEndpointKey);
  if (!endpoint || endpoint->empty()) return std::nullopt;
  return endpoint;
}

void applyTestSwitches() {
  const auto store = defaults();
  if (!store) return;
  const auto endpoint = testEndpoint(*store);
  if (!endpoint) return;
  UpdateCheck::setEndpoint(*endpoint);
  UpdateCheck::setAllowInsecureForTesting(true);
}

void check(bool force, UpdateCheck::Completion completion) {
  applyTestSwitches();
  const auto store = defaults();
  if (!store) {
    if (completion) completion(UpdateCheck::Outcome::failed());
    return;
  }
  // A check that has to ask the service cannot without its address (no "cloudBaseURL"): that
  // check failed; it did not find the program up to date.
  const bool checks = store->integer(UpdateCheck::kDebugBuildKey) >= 1 ||
                      UpdateCheck::currentBuild() >= UpdateCheck::kFirstReleaseBuild;
  if (checks && (force || UpdateCheck::isDue(*store)) && !UpdateCheck::endpointUsable()) {
    if (completion) completion(UpdateCheck::Outcome::failed());
    return;
  }
  const auto before = UpdateCheck::available(*store);
  UpdateCheck::refresh(kPlatform, store, MacDeviceIdentity::deviceID(), osVersion(), force,
                       [store, before, completion](const UpdateCheck::Outcome& outcome) {
                         if (UpdateCheck::available(*store) != before) postChanged();
                         if (completion) completion(outcome);
                       });
}

std::optional<UpdateCheck::Release> promptIfDue() {
  const auto store = defaults();
  if (!store) return std::nullopt;
  auto release = UpdateCheck::available(*store);
  if (!release) return std::nullopt;
  const double at = now();
  int64_t shown = 0;
  if (store->integer(kPromptBuildKey) == release->build) {
    shown = store->integer(kPromptCountKey);
    const double since = at - store->doubleValue(kPromptAtKey);
    const bool due = release->mandatory
                         ? since >= kMandatoryRepeat
                         : shown <= kOrdinaryShowings - 1 && since >= kOrdinaryRepeat;
    if (!due) return std::nullopt;
  }
  static_cast<void>(store->setInteger(kPromptBuildKey, release->build));
  static_cast<void>(store->setInteger(kPromptCountKey, shown + 1));
  static_cast<void>(store->setDouble(kPromptAtKey, at));
  return release;
}

void noteUpdated(const std::filesystem::path& supportDir) {
  if (const auto store = defaults()) static_cast<void>(store->remove(UpdateCheck::kAvailableKey));
  std::error_code error;
  std::filesystem::remove(supportDir / kMarkerFileName, error);
  postChanged();
}

void setJobOptions(std::function<Job::Options()> make) {
  std::lock_guard lock(state().mutex);
  state().jobOptions = std::move(make);
}

void install(const UpdateCheck::Release& release, std::function<void(const Stage&)> progress) {
  if (job()) return;
  applyTestSwitches();
  std::function<Job::Options()> make;
  {
    std::lock_guard lock(state().mutex);
    make = state().jobOptions;
  }
  // The job clears job() itself before it hands on a failed stage.
  job() = Job::make(release, std::move(progress), make ? make() : Job::defaultOptions());
  job()->start();
}

std::string currentVersionText() {
  std::string version = UpdateCheck::currentVersion();
  if (version.empty()) version = "1.0";
  const int64_t build = UpdateCheck::currentBuild();
  if (build >= UpdateCheck::kFirstReleaseBuild) {
    return version + "（" + std::to_string(build) + "）";
  }
  return L("%@（开发版）", version);
}

std::shared_ptr<Job>& job() {
  static auto* current = new std::shared_ptr<Job>();
  return *current;
}

}  // namespace torvik::Updater
