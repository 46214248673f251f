#include "MacIME/AppBridge/AppBridge.h"

#include <QDBusConnection>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/AppBridge/BridgeSeams.h"
#include "MacIME/AppBridge/DBusAppChannel.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/CustomPhrases.h"
#include "MacIME/MacServices/ForeignWordImport.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik::AppBridge {
namespace {

using platform::Public;

struct State {
  bool started = false;
  std::shared_ptr<AppBridgeChannel> channel;
  std::shared_ptr<platform::SettingsStore> settings;
  std::shared_ptr<const platform::Clock> clock;
  std::shared_ptr<platform::DispatchQueue> statusQueue;
  platform::WorkItem timer;
};

State& state() {
  static State instance;
  return instance;
}

platform::SettingsStore& settings() {
  auto& s = state();
  return s.settings ? *s.settings : MacSettings::shared().d();
}

std::shared_ptr<platform::SettingsStore> sharedSettings() {
  auto& s = state();
  return s.settings ? s.settings : MacSettings::shared().store();
}

platform::DispatchQueue& statusQueue() {
  auto& s = state();
  if (!s.statusQueue) {
    s.statusQueue =
        platform::DispatchQueue::makeSerial("torvik.status", platform::QualityOfService::utility);
  }
  return *s.statusQueue;
}

double now() {
  auto& s = state();
  return (s.clock ? s.clock : platform::Clock::system())->now();
}

// The entry `key`, or nothing.
std::optional<std::string_view> argument(const AppBridgeUserInfo& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return std::string_view(it->second);
}

void settingsChanged() {
  // The store re-reads the settings file whenever it changed, so what the app just wrote is
  // what the steps below read.
  L10n::sync(settings().string(L10n::settingsKey).value_or(""));
  // shared() waits for the engine worker; setFuzzy() clears the caches only on a change.
  if (auto* engine = MacEngine::shared())
    engine->setFuzzy(FuzzyOptions{settings().integer("fuzzy")});
  CustomPhrases::shared().reloadIfChanged();
  TorvikInputController::settingsDidChange();
  ScreenshotFeatures::shared().updateBall();
  // "screenshotBar" starts or stops the watch of new capture files and of other tools.
  ScreenshotFeatures::shared().updateScreenshotWatch();
}

void reanalyzeStyle() {
  ReplyUserFiles::shared().analyzeStyle([](std::string result) { post("styleAnalyzed", result); });
}

void screenshotTranslate() {
  platform::mainQueue().asyncAfter(0.3,
                                   [] { ScreenshotFeatures::shared().screenshotTranslate(false); });
}

void clearMessages() {
  auto& files = ReplyUserFiles::shared();
  files.clearMessages();
  files.saveMessages();
  files.clearStyle();
  post("cleared", "");
}

void count(const AppBridgeUserInfo& info) {
  const auto name = argument(info, "name");
  if (!name || !isCountableName(*name)) return;
  Analytics::shared()->count(*name, 1);
}

void checkLexicon() { WordPackUpdates::shared().check(true); }
void importWords() { ForeignWordImport::applyPending(); }
void updateChanged() { UpdateNotices::shared().updateChanged(); }

// The state of a permission is reported a second after it was asked for, whatever the user did
// by then; the next regular report brings what came later.
void reportStatusSoon() {
  platform::mainQueue().asyncAfter(1.0, [] { reportStatus(); });
}

void requestScreenCapture() {
  DesktopServices::shared().requestScreenCapture();
  reportStatusSoon();
}

void requestAccessibility() {
  DesktopServices::shared().requestAccessibility();
  reportStatusSoon();
}

void sendMessage(const AppBridgeUserInfo& info) {
  const std::string id(argument(info, "id").value_or(""));
  ChatMessaging::shared().run(
      argument(info, "app").value_or(""), argument(info, "to").value_or(""),
      argument(info, "text").value_or(""),
      argument(info, "send") == std::optional<std::string_view>("1"),
      [id](bool ok, std::string note) { post("messageResult", messageResult(id, ok, note)); });
}

using Command = void (*)(const AppBridgeUserInfo&);

// The commands, compared exactly (letter case included) in this order.
constexpr std::array<std::pair<std::string_view, Command>, 12> kCommands = {{
    {"settingsChanged", [](const AppBridgeUserInfo&) { settingsChanged(); }},
    {"reanalyzeStyle", [](const AppBridgeUserInfo&) { reanalyzeStyle(); }},
    {"screenshotTranslate", [](const AppBridgeUserInfo&) { screenshotTranslate(); }},
    {"clearMessages", [](const AppBridgeUserInfo&) { clearMessages(); }},
    {"status", [](const AppBridgeUserInfo&) { reportStatus(); }},
    {"count", &count},
    {"checkLexicon", [](const AppBridgeUserInfo&) { checkLexicon(); }},
    {"importWords", [](const AppBridgeUserInfo&) { importWords(); }},
    {"updateChanged", [](const AppBridgeUserInfo&) { updateChanged(); }},
    {"requestScreenCapture", [](const AppBridgeUserInfo&) { requestScreenCapture(); }},
    {"sendMessage", &sendMessage},
    {"requestAccessibility", [](const AppBridgeUserInfo&) { requestAccessibility(); }},
}};

}  // namespace

void start(Options options) {
  auto& s = state();
  if (s.started) return;
  s.started = true;
  s.settings = std::move(options.settings);
  s.clock = std::move(options.clock);
  s.statusQueue = std::move(options.statusQueue);
  s.channel = std::move(options.channel);
  if (!s.channel)
    s.channel = DBusAppChannel::start(QDBusConnection::sessionBus(), CompanionApp::path());
  if (s.channel) AppEventSink::setShared(s.channel);
  reportStatus();
  s.timer = platform::mainQueue().scheduleRepeating(kStatusInterval, kStatusInterval,
                                                    [] { reportStatus(); });
  if (s.channel) s.channel->listen(&handleCommand);
}

void post(std::string_view event, std::string_view message) {
  AppEventSink::shared()->post(event, message);
}

void reportStatus() {
  auto& desktop = DesktopServices::shared();
  const bool screenCapture = desktop.screenCaptureAllowed();
  const bool accessibility = desktop.accessibilityTrusted();
  const double at = now();
  // Each write flushes the settings file to disk; the report comes every ten seconds, while the
  // user types, and a flush held up by a busy disk must not hold up the keys.
  statusQueue().async(
      [store = sharedSettings(), sink = AppEventSink::shared(), screenCapture, accessibility, at] {
        store->setBool("status.screenCapture", screenCapture);
        store->setBool("status.accessibility", accessibility);
        store->setDouble("status.updatedAt", at);
        // The companion app reads the keys when it is told.
        platform::mainQueue().async([sink] { sink->post("status", ""); });
      });
}

void handleCommand(const AppBridgeUserInfo& userInfo) {
  const auto name = argument(userInfo, "cmd");
  if (!name) return;
  for (const auto& [command, run] : kCommands) {
    if (*name == command) {
      macLog().info("App 命令：{}", Public(command));
      run(userInfo);
      return;
    }
  }
}

bool isCountableName(std::string_view name) {
  if (text::characterCount(name) > 40) return false;
  constexpr std::string_view kPrefixes[] = {"update.", "ask.", "account.", "app."};
  bool prefixed = false;
  for (auto prefix : kPrefixes) {
    if (name.starts_with(prefix)) {
      prefixed = true;
      break;
    }
  }
  if (!prefixed) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::string messageResult(std::string_view id, bool ok, std::string_view note) {
  try {
    return nlohmann::json{{"id", id}, {"ok", ok}, {"note", note}}.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

void resetForTesting() {
  auto& s = state();
  s.timer.cancel();
  if (s.channel && AppEventSink::shared() == s.channel) AppEventSink::setShared(nullptr);
  s = State{};
}

}  // namespace torvik::AppBridge
