#include "MacIME/AnalyticsSetup/MacAnalytics.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>

#include "Foundation/Dispatch.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/Cloud/CloudLexiconUpdate.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/AnalyticsSetup/AnalyticsNetwork.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"
#include "MacShared/Updater/Updater.h"

namespace torvik::MacAnalytics {
namespace {

std::string flag(bool value) { return value ? "1" : "0"; }

std::string replyContextName(ReplyContextMode mode) {
  switch (mode) {
    case ReplyContextMode::text:
      return "text";
    case ReplyContextMode::image:
      return "image";
    case ReplyContextMode::off:
      break;
  }
  return "off";
}

}  // namespace

const std::shared_ptr<AnalyticsService>& service() {
  static auto* const instance =
      new std::shared_ptr<AnalyticsService>(std::make_shared<AnalyticsService>());
  return *instance;
}

int64_t engineLexiconVersion() { return MacEngine::cloudPackVersion(); }

bool accountSignedIn() { return ZefraCloud::shared().isSignedIn(); }

Hooks& hooks() {
  static auto* const instance = new Hooks;
  return *instance;
}

std::optional<std::string> endpoint(const platform::SettingsStore& settings) {
  auto configured = settings.string(AnalyticsService::kEndpointKey);
  if (configured && !text::trimWhitespaceAndNewlines(*configured).empty()) return configured;
  return AIAccess::serviceBaseURL(settings);
}

std::map<std::string, std::string> props(const platform::SettingsStore& s) {
  const auto setting = [&s](std::string_view key) { return flag(s.boolean(key)); };
  return {
      {"build_type", "release"},
      {"net", AnalyticsNetwork::connectionType()},
      {"lexicon", std::to_string(hooks().installedLexiconVersion())},
      {"logged_in", flag(hooks().isSignedIn())},
      {"ui_lang", L10n::locale()},
      {"learning", setting("learningMode")},
      {"gloss_below", setting("glossBelow")},
      {"sentence_tr", setting("sentenceTranslation")},
      {"speak_commit", setting("speakWordOnCommit")},
      {"auto_speak", setting("autoSpeak")},
      {"traditional", setting("traditional")},
      {"fuzzy", flag(s.integer("fuzzy") != 0)},
      {"page_size", std::to_string(std::clamp<int64_t>(s.integer("pageSize"), 3, 9))},
      {"reply_ctx", replyContextName(MacSettings::shared().replyContextMode())},
      {"reply_bubble", setting("replyBubble")},
      {"reply_bubble_chat", setting("replyBubbleInChat")},
      {"reply_autofill", setting("replyAutoFill")},
      {"remember_msgs", setting("rememberMyMessages")},
      {"sel_translate", setting("selectionTranslate")},
      {"shot_translate", setting("screenshotTranslate")},
      {"shot_ball", setting("screenshotBall")},
      {"shot_bar", setting("screenshotBar")},
      {"perm_screen", setting("status.screenCapture")},
      {"perm_ax", setting("status.accessibility")},
  };
}

void start() {
  const auto& service = MacAnalytics::service();
  if (service->started()) return;
  const auto settings = MacSettings::shared().store();
  MacDeviceIdentity::setDefaults(settings);

  const auto folder = MacEngine::supportDir();
  AnalyticsService::Config config{
      .platform = std::string(Updater::kPlatform),
      .component = "ime",
      .appVersion = UpdateCheck::currentVersion(),
      .build = UpdateCheck::environment().buildText,
      .osVersion = Updater::osVersion(),
      .model = AnalyticsNetwork::hardwareModel(),
      .storeURL = folder.empty() ? folder : folder / AnalyticsService::kStoreFileName,
      .deviceID =
          [settings] {
            std::string id = MacDeviceIdentity::deviceID();
            return id.empty() ? AnalyticsService::deviceID(*settings) : id;
          },
      .previousDeviceID = [] { return MacDeviceIdentity::legacyDeviceID(); },
      .canUpload = [] { return true; },
      .isEnabled = [settings] { return settings->boolean(AnalyticsService::kEnabledKey); },
      // The service's address as the settings give it at each upload; the program sets the
      // application key.
      .endpoint = [settings] { return endpoint(*settings); },
      .props = [settings] { return props(*settings); },
      .installedLexiconVersion = [] { return hooks().installedLexiconVersion(); },
      .isLexiconAutoEnabled = [settings] { return CloudLexiconUpdate::isAuto(*settings); },
      .onLexiconAvailable =
          [](int64_t build) {
            platform::mainQueue().async([build] { hooks().lexiconAnnounced(build); });
          },
  };
  service->start(std::move(config));
  Analytics::setShared(service);
  service->count("ime.launch", 1);

  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [service] {
      service->save();
      service->waitForQueuedWork();
    });
  }
}

}  // namespace torvik::MacAnalytics
