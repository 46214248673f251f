#include "MacIME/CloudLexiconSync/CloudLexiconSync.h"

#include <charconv>
#include <mutex>
#include <utility>
#include <vector>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "Foundation/RegularFile.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/AppBridge/BridgeSeams.h"
#include "MacIME/CloudLexiconSync/CloudPackSwap.h"
#include "MacIME/MacServices/AppEventSink.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"
#include "MacShared/Updater/Updater.h"

namespace torvik::CloudLexiconSync {
namespace {

using CloudLexiconUpdate::Outcome;
namespace fs = std::filesystem;

constexpr double kFirstCheckDelay = 30;
constexpr double kCheckInterval = 3600;
constexpr std::string_view kCheckedEvent = "lexiconChecked";
constexpr std::string_view kUpdatedCounter = "lexicon.updated";
constexpr std::string_view kUpdatePath = "/v1/update";

struct State {
  Options options;
  platform::WorkItem timer;
};

State& state() {
  static State shared;
  return shared;
}

// What the companion app's "check now" reaches.
class Updates final : public WordPackUpdates {
 public:
  void check(bool force) override { CloudLexiconSync::check(force); }
};

// `message` is already in the interface language.
void answerApp(std::string_view message) { AppEventSink::shared()->post(kCheckedEvent, message); }

// The engine's pack folder, when there is an engine and it has one.
std::optional<fs::path> packFolder() {
  PinyinEngine* engine = MacEngine::shared();
  if (engine == nullptr) return std::nullopt;
  return engine->cloudDirectory();
}

// Loads the freshly installed pack off the main thread and swaps it into the engine.
void install(int64_t version, const fs::path& folder) {
  platform::globalQueue().async([version, folder] {
    std::shared_ptr<const CloudLexicon> pack = CloudLexicon::open(folder);
    platform::mainQueue().async([version, pack = std::move(pack)]() mutable {
      const auto words = static_cast<int64_t>(pack ? pack->words().size() : 0);
      if (!swapCloudPack(std::move(pack))) return;
      macLog().info("云端词库换成 {}：词 {} 个", platform::Public(version),
                    platform::Public(words));
    });
  });
}

void counted(int64_t version, const fs::path& folder) {
  install(version, folder);
  Analytics::shared()->count(kUpdatedCounter, 1);
}

}  // namespace

void configure(Options options) {
  state().timer.cancel();
  state().options = std::move(options);
}

CloudLexiconUpdate::Context context() {
  const Options& options = state().options;
  auto settings = options.settings ? options.settings : MacSettings::shared().store();
  std::optional<std::string> endpoint;
  if (options.endpoint) {
    endpoint = options.endpoint();
  } else if (auto test = Updater::testEndpoint(*settings)) {
    // A developer build's test server answers for packs as it does for releases.
    endpoint = std::move(test);
  } else if (auto base = AIAccess::serviceBaseURL(*settings)) {
    endpoint = *base + std::string(kUpdatePath);
  }
  std::string release;
  if (auto text = platform::RegularFile::read("/etc/os-release", {.maxBytes = 64 << 10})) {
    release = std::move(*text);
  }
  const std::string address = endpoint.value_or("");
  return {.settings = std::move(settings),
          .http = options.http,
          .clock = options.clock ? options.clock : MacEngine::clock(),
          .endpoint = address,
          // Plain http reaches here only for a loopback address (a development server).
          .allowLoopbackHttp = address.starts_with("http://"),
          .appKey = options.appKey,
          .appVersion = TORVIK_APP_VERSION,
          .deviceID = MacDeviceIdentity::deviceID(),
          .osVersion = osVersion(release)};
}

void start() {
  WordPackUpdates::setShared(std::make_shared<Updates>());
  state().timer.cancel();
  state().timer = platform::mainQueue().scheduleRepeating(kFirstCheckDelay, kCheckInterval,
                                                          [] { check(false); });
}

void check(bool force) {
  const auto folder = packFolder();
  if (!folder) {
    if (force) answerApp(L("没连上，稍后再试"));
    return;
  }
  CloudLexiconUpdate::refresh(*folder, context(), force,
                              [force, folder = *folder](Outcome outcome) {
                                std::string message;
                                if (outcome.kind == Outcome::Kind::failed) {
                                  macLog().info("云端词库更新失败");
                                  message = L("没连上，稍后再试");
                                } else if (outcome.kind == Outcome::Kind::installed) {
                                  counted(outcome.version, folder);
                                  message = L("词库已更新");
                                } else {
                                  message = L("已经是最新词库");
                                }
                                if (force) answerApp(message);
                              });
}

void checkAnnounced(int64_t build) {
  const auto folder = packFolder();
  if (!folder) return;
  CloudLexiconUpdate::refreshAnnounced(build, *folder, context(),
                                       [folder = *folder](Outcome outcome) {
                                         if (outcome.kind == Outcome::Kind::installed)
                                           counted(outcome.version, folder);
                                       });
}

std::string osVersion(std::string_view osRelease) { return Updater::paddedOSVersion(osRelease); }

}  // namespace torvik::CloudLexiconSync
