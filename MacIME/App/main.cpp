// TorvikIME: the input method's process. It serves the input-method server on the session bus
// for the desktop's input-method framework (the fcitx5 addon), runs one controller per client text
// field over the one conversion engine, and draws its own panels.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <filesystem>
#include <string>
#include <vector>

#include "Accessibility/AtspiFocusInspector.h"
#include "AppKit/Headless.h"
#include "AppKit/QtMainExecutor.h"
#include "AppKit/Screens.h"
#include "Events/X11InputActivity.h"
#include "Events/X11SyntheticKeys.h"
#include "Foundation/Bundle.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "InputMethodKit/DBus/DBusInputMethodService.h"
#include "InputMethodKit/InputMethodServer.h"
#include "MacIME/AnalyticsSetup/MacAnalytics.h"
#include "MacIME/App/StartUp.h"
#include "MacIME/App/StartUpServices.h"
#include "MacIME/App/StartUpSuggestions.h"
#include "MacIME/App/TranslationServices.h"
#include "MacIME/AppBridge/AppBridge.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/CloudClipSync/MacCloudClip.h"
#include "MacIME/CloudLexiconSync/CloudLexiconSync.h"
#include "MacIME/HoldLookup/HoldLookup.h"
#include "MacIME/InTextTranslation/DesktopClientKeys.h"
#include "MacIME/InTextTranslation/SentenceTranslation.h"
#include "MacIME/InputController/InputMenuTray.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MessageSender/MessageSender.h"
#include "MacIME/Panels/InstalledFonts.h"
#include "MacIME/PreviewRender/DeveloperModes.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/PreviewRender/TimingTest.h"
#include "MacIME/Pronouncer/PronouncerChain.h"
#include "MacIME/QuickTranslate/QuickTranslateStart.h"
#include "MacIME/ReplyBubble/ReplyBubble.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "MacIME/ScreenshotTranslate/ScreenshotToolStart.h"
#include "MacIME/ScreenshotTranslate/ScreenshotTranslation.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/UpdatePrompt/UpdatePrompt.h"
#include "MacShared/Updater/InstalledRelease.h"

namespace {

using torvik::platform::Public;

// SIGTERM and SIGINT reach the event loop through a pipe, so the shutdown runs on the main thread
// like everything else.
int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(gSignalPipe[1], &byte, 1);
}

std::filesystem::path executableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

// Caret rectangles arrive in root-window pixels; the panels work in y-up desktop points.
torvik::platform::Rect caretToDesktop(const torvik::platform::Rect& pixels) {
  const auto screens = torvik::platform::screens();
  const double scale = screens.empty() ? 1.0 : screens.front().scale;
  const torvik::platform::Rect points{{pixels.origin.x / scale, pixels.origin.y / scale},
                                      {pixels.size.width / scale, pixels.size.height / scale}};
  return torvik::platform::flippedVertically(points, torvik::platform::primaryScreenHeight());
}

// The AI service at the base address the settings hold at each request, with the token kept in
// the support folder.
void installSharedAI(torvik::MacSettings& settings) {
  using namespace torvik;
  MacAI::Environment ai;
  ai.settings = settings.store();
  ai.token = [] { return AIAccess::readToken(MacEngine::supportDir()).value_or(""); };
  ai.counters = MacAnalytics::service().get();
  MacAI::setShared(std::make_shared<MacAI>(std::move(ai)));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvik;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Before any thread and before the bus name is taken: the desktop starts the system's
  // program, an update lives in the user's home.
  Updater::runNewerInstalledRelease("TorvikIME", argc, argv, MacSettings::shared().d());
  // The developer modes draw and measure without a desktop; the input method itself needs one.
  if (DeveloperModes::requested(arguments) || StartUp::hasFlag(arguments, "--timing")) {
    platform::useOffscreenWithoutDisplay();
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication app(argc, argv);
  auto executor = platform::QtMainExecutor::make();
  executor->installAsMainQueue();

  auto& settings = MacSettings::shared();

  L10n::sync(settings.d().string("uiLanguage").value_or(""));
  if (auto language = StartUp::languageArgument(arguments)) L10n::sync(*language);
  // A PC keyboard has no ⌘ ⌥ ⌃ ⇧ keys: texts name the keys it has, Command as the setting says.
  L10n::setPcKeyNames([] { return KeyNames::commandIsAlt(MacSettings::shared().d()); });

  auto& services = StartUpServices::shared();
  std::vector<std::filesystem::path> configPlaces = {executableFolder() /
                                                     StartUp::kConfigurationFileName};
  if (auto resources = platform::Bundle::resourceDirectory()) {
    configPlaces.push_back(*resources / StartUp::kConfigurationFileName);
  }
  const std::string configuration = StartUp::readConfiguration(configPlaces);
  const std::string connectionName = StartUp::connectionName(configuration);
  CompanionApp::setPath(StartUp::companionAppPath(configuration, executableFolder()));
  // The installation's application key, which every request to the cloud service carries; read
  // before the developer modes, whose word-pack check asks the service as the input method does.
  const std::string appKey = StartUp::configurationValue(configuration, "CloudAppKey");
  CloudLexiconSync::configure({.appKey = appKey});
  services.startClipboardSync = [appKey] { MacCloudClip::start({.appKey = appKey}); };
  AnalyticsService::setAppKey(appKey);
  UpdateCheck::setAppKey(appKey);
  MacAnalytics::hooks().lexiconAnnounced = &CloudLexiconSync::checkAnnounced;
  // The developer modes reach the service as the input method does, with the stored token.
  services.runDeveloperMode = [&settings](std::span<const std::string> words) {
    if (!DeveloperModes::requested(words)) return std::optional<int>();
    installSharedAI(settings);
    return PreviewRender::runIfRequested(words);
  };
  services.startStatistics = &MacAnalytics::start;
  services.startUpdatePrompt = &UpdatePrompt::startForProgram;
  services.startCloudLexicons = &CloudLexiconSync::start;
  if (auto status = services.runDeveloperMode(arguments)) return *status;
  services.runTimingTest = [&settings] {
    installSharedAI(settings);
    return TimingTest::run();
  };
  if (StartUp::hasFlag(arguments, "--timing")) return services.runTimingTest();

  imk::InputMethodServer server(connectionName, "com.brovant.inputmethod.torvik",
                                &TorvikInputController::make);
  imk::DBusInputMethodService::Options busOptions;
  busOptions.connectionName = connectionName;
  busOptions.convertCaret = &caretToDesktop;
  // Where an application tells its characters' places over the accessibility bus, the sentence
  // translation's card lines up with the sentence's first character.
  busOptions.characterRects = [](int64_t offset) {
    return platform::FocusInspector::shared().characterExtents(offset);
  };
  // Fields whose frontend reports no text around the caret (X input method clients) are read and
  // replaced through the accessibility service, only while its focused field belongs to a
  // process of the client's program.
  busOptions.fieldAccess.read =
      [](const std::string& program) -> std::optional<imk::DBusTextClient::FieldText> {
    auto field = platform::FocusInspector::shared().focusedText();
    if (!field || !platform::processRuns(field->pid, program)) return std::nullopt;
    return imk::DBusTextClient::FieldText{std::move(field->text), field->selectionStart,
                                          field->selectionEnd};
  };
  busOptions.fieldAccess.replace = [](const std::string& program, int64_t from, int64_t to,
                                      std::string_view text) {
    auto& inspector = platform::FocusInspector::shared();
    const auto field = inspector.focusedText();
    return field && platform::processRuns(field->pid, program) &&
           inspector.replaceFocusedText(from, to, text);
  };
  busOptions.modifierMapping = [] { return StartUp::modifierMapping(MacSettings::shared()); };
  if (std::getenv("TORVIK_ALLOW_ANY_FRONTEND")) {
    busOptions.peers = imk::DBusInputMethodService::Peers::sameUser;
  }
  // Lone modifier taps are told from modifiers used with something else by the desktop's raw
  // key and mouse events.
  if (std::getenv("DISPLAY")) {
    if (auto activity = platform::X11InputActivity::open()) {
      platform::InputActivity::setShared(std::move(activity));
    } else {
      macLog().error("no XInput 2 on this display: modifier taps cannot see clicks meanwhile");
    }
  }

  // Password and code fields are also told by what the desktop's accessibility service says of
  // the focused field; without that service only what the client declares counts.
  if (auto inspector = platform::AtspiFocusInspector::open()) {
    platform::FocusInspector::setShared(std::move(inspector));
  } else {
    macLog().info("no accessibility bus: sensitive fields are told by their clients alone");
  }

  MacEngine::warmUp();
  // Once the name has an owner, the frontend opens the focused field with a short deadline, and
  // the first queries on a freshly loaded engine, which page its tables in, could hold this thread
  // past it (the keys would go to the application meanwhile). So the warm-up queries run once
  // before the name is taken; their queued run then finds the engine warm.
  MacEngine::warmQueries();
  // The installed fonts' coverage, which every refresh consults, read before the first key.
  static_cast<void>(InstalledFonts::shared());
  // Before the first field opens: each field's session takes the suggestions' cache when made.
  startOnlineSuggestions();
  // The bus name is taken only now, with the engine loaded: the frontend reads "the name has an
  // owner" as "keys can be converted", and gives keys to the application until then.
  auto service =
      imk::DBusInputMethodService::start(server, QDBusConnection::sessionBus(), busOptions);
  if (!service) {
    macLog().error("cannot serve the input method on the session bus; exiting");
    return 1;
  }
  installSharedAI(settings);
  startTranslationServices();
  // Every speak button and automatic speech: pack clips, recordings, the relay, the local voice.
  PronouncerChain::start();
  // The translation of selections with its card and word look-up, before anything asks for it.
  startQuickTranslateCard();
  // The card over the sentence being typed, with its switch and shortcut.
  SentenceTranslation::start();
  // Control-Shift-R's reply panel, the recording of sent messages and the user's reply files.
  ChatReply::start();
  // The bubble over an empty chat box, with the clipboard watch it drives from the first
  // activation on.
  ReplyBubble::start();
  // The companion app's "sendMessage": keys and the input method's commits into a chat window.
  MessageSender::start();
  // Text recognition loads its models in about a second: done ahead of the first chat capture,
  // on the thread that recognises captures.
  ScreenContext::recognitionQueue().asyncAfter(3.0, [] { ScreenContext::warmUpOCR(); });
  // Replacements that fall back to keys and the clipboard reach the desktop through these.
  DesktopClientKeys::start();
  services.startStatistics();
  services.startUpdatePrompt();
  services.startCloudLexicons();
  services.startClipboardSync();
  auto audit = UserMemoryAudit::forEngineHost();
  audit->start(20.0);
  // The companion app's bridge comes first in the selection translation's start, whichever
  // feature provides it (a second start of the bridge does nothing).
  services.startSelectionTranslation = [next = std::move(services.startSelectionTranslation)] {
    AppBridge::start();
    // The bar beside text selected in any application, and its buttons.
    QuickTranslate::start();
    next();
  };
  services.startSelectionTranslation();
  // The own screenshot translation: its hot key, region pick and whole-image window.
  ScreenshotTranslation::start();
  // The screenshot bar beside a region selected in another program's screenshot tool.
  startScreenshotToolWatch();
  // The look-up key held over any text on screen.
  services.startHoldLookup = &HoldLookup::start;
  services.startHoldLookup();

  InputMenuTray::start();
  // The menu a frontend shows follows a change of the interface language at once, whatever made
  // it (the menu itself, the companion app).
  const uint64_t languageObserver =
      L10n::addObserver([&server](const std::string&) { server.menuChanged(); });

  // A clean exit on SIGTERM: every focused field is focused out (its letters committed, its
  // learning confirmed and journalled), then the user lexicon is saved before the process ends.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction action {};
    action.sa_handler = &onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    char drain[16];
    while (::read(gSignalPipe[0], drain, sizeof drain) > 0) {
    }
    macLog().info("stopping: saving the user's words");
    service->closeAllSessions();
    if (auto* engine = MacEngine::shared()) {
      engine->user().save(false);
      UserLexicon::defaultSaveQueue()->sync([] {});
      UserLexicon::defaultPendingQueue()->sync([] {});
    }
    QApplication::quit();
  });

  macLog().info("TorvikIME ready as {}", Public(connectionName));
  const int status = QApplication::exec();
  L10n::removeObserver(languageObserver);
  audit.reset();
  service.reset();
  // The card's window goes while the application object still stands.
  InTextFeatures::setShared(nullptr);
  ChatReplyFeatures::setShared(nullptr);
  ChatBubbleFeatures::setShared(nullptr);
  ChatMessaging::setShared(nullptr);
  ScreenshotTranslation::stop();
  stopQuickTranslateCard();
  ClientKeys::setShared(nullptr);
  platform::InputActivity::shared().setEventListener(nullptr);
  QuickTranslate::setShared(nullptr);
  HoldLookup::setShared(nullptr);
  platform::resetMainQueue();
  return status;
}
