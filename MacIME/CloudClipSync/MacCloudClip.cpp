#include "MacIME/CloudClipSync/MacCloudClip.h"

#include <unistd.h>

#include "Foundation/Logger.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/CloudClip/ClipSync.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"
#include "Security/SecretServiceStore.h"

namespace torvik::MacCloudClip {
namespace {

const platform::Logger& syncLog() {
  static const platform::Logger log("cloud.sync");
  return log;
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
  return name;
}

}  // namespace

void start(Options options) {
  auto settings = platform::SettingsStore::shared(MacSettings::kSuiteName);
  ZefraCloud::Config config{
      .defaults = settings,
      .platform = "linux",
      .deviceID = [] { return MacDeviceIdentity::deviceID(); },
      .deviceName = [] { return hostName(); },
      .appKey = std::move(options.appKey),
      .serviceEndpoint = [settings] { return AIAccess::serviceBaseURL(*settings).value_or(""); },
      // As the companion app's account page: a developer build may talk to a loopback test
      // service over plain http, so the sync reaches the service the page signed in to.
      .allowLoopbackHttp = UpdateCheck::currentBuild() < UpdateCheck::kFirstReleaseBuild,
  };
  auto store = platform::SecretServiceStore::open();
  if (!store) {
    // fcitx5 may start the input method before the desktop's keyring is up, and this program
    // runs all session long: the sync asks the service again (about once a minute, and after
    // each sign-in in the companion app) instead of staying signed out until a restart.
    syncLog().info("the Secret Service does not answer yet: {}; it is asked again later",
                   platform::Public(store.error()));
    store = platform::SecretServiceStore::whenAvailable();
  }
  // The sync asks whether it is signed in on this thread, where keys are handled: the desktop's
  // store is asked once, and again after each sign-in or sign-out in the companion app.
  config.secrets = ZefraCloud::rememberingSecrets(
      std::shared_ptr<platform::SecretStore>(std::move(*store)), settings);
  ZefraCloud::configure(std::move(config));
  ZefraCloud::count() = [](std::string_view name) {
    if (const auto& analytics = Analytics::shared()) analytics->count(name, 1);
  };
}

ClipSync& startSync(ClipSync::Clipboard& clipboard) {
  static ClipSync sync(ZefraCloud::shared(), clipboard);
  static const bool started = [] {
    sync.count = [](std::string_view name) {
      if (const auto& analytics = Analytics::shared()) analytics->count(name, 1);
    };
    sync.start();
    return true;
  }();
  static_cast<void>(started);
  return sync;
}

}  // namespace torvik::MacCloudClip
