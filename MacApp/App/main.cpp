// Zefra: the companion app of the TorvikIME input method. Its pages change the input method's
// settings and user files; each change reaches the running input method at once over the
// session bus.

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/Headless.h"
#include "AppKit/QtMainExecutor.h"
#include "AppKit/Workspace.h"
#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/CloudClip/ZefraCloud.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacApp/App/ZefraApp.h"
#include "MacApp/App/ZefraAsk.h"
#include "MacApp/App/ZefraInstance.h"
#include "MacApp/AskActions/ActionRunner.h"
#include "MacApp/Channel/DBusZefraChannel.h"
#include "MacApp/Channel/Fcitx5Status.h"
#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Guide/GuideView.h"
#include "MacApp/Home/HomePage.h"
#include "MacApp/Import/ForeignImportBridge.h"
#include "MacApp/Import/ForeignImportSection.h"
#include "MacApp/Pages/SettingsPages.h"
#include "MacApp/Render/SnapshotRender.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/AppIcons.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"
#include "MacShared/Updater/InstalledRelease.h"
#include "MacShared/Updater/Updater.h"
#include "Security/SecretServiceStore.h"

namespace {

std::filesystem::path executableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

// "--import-test": the stores under the folder named on the command line (else the home
// folder) reported and, with "--apply", handed to the running input method.
int runImportTest(const torvik::ZefraApp::LaunchPlan& plan) {
  using namespace torvik;
  const char* home = std::getenv("HOME");
  return ForeignImportBridge::selfTest(
      plan.apply, {.root = plan.importFolder.value_or(home ? std::filesystem::path(home)
                                                           : std::filesystem::path()),
                   .supportDir = Prefs::defaultSupportDir(),
                   .channel = AppChannel::shared().get(),
                   .now = platform::Clock::system()->now(),
                   .wait =
                       [](const std::function<bool()>& done, double seconds) {
                         QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
                         // The answer arrives through the event loop: turn it in short slices.
                         while (!done() && !deadline.hasExpired()) {
                           QEventLoop loop;
                           QTimer::singleShot(100, &loop, &QEventLoop::quit);
                           loop.exec();
                         }
                       },
                   .print =
                       [](std::string_view line) {
                         std::fwrite(line.data(), 1, line.size(), stdout);
                         std::fputc('\n', stdout);
                         std::fflush(stdout);
                       }});
}

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Linux";
  return name;
}

// The cloud account the account page signs in to: its state in the shared suite, its token and
// key in the desktop's credential store, so the input method's clipboard sync sees the sign-in.
void configureCloudAccount(const std::shared_ptr<torvik::platform::SettingsStore>& suite) {
  using namespace torvik;
  ZefraCloud::Config config{
      .defaults = suite,
      .platform = "linux",
      .deviceID = [] { return MacDeviceIdentity::deviceID(); },
      .deviceName = [] { return hostName(); },
      .serviceEndpoint = [suite] { return AIAccess::serviceBaseURL(*suite).value_or(""); },
      // A developer build may talk to a loopback test service over plain http.
      .allowLoopbackHttp = UpdateCheck::currentBuild() < UpdateCheck::kFirstReleaseBuild,
  };
  if (auto store = platform::SecretServiceStore::open()) {
    config.secrets = std::shared_ptr<platform::SecretStore>(std::move(*store));
  } else {
    static const platform::Logger log("cloud");
    log.info("the cloud account stays signed out: {}", platform::Public(store.error()));
    config.secretsUnavailableReason = store.error();
  }
  ZefraCloud::configure(std::move(config));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvik;
  // Before the application object: the answer web views need contexts shared with Qt's.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The app the update job relaunches ("--updated") is the new version itself.
  if (std::find(argv + 1, argv + argc, std::string_view("--updated")) == argv + argc) {
    Updater::runNewerInstalledRelease("Zefra", argc, argv,
                                      *platform::SettingsStore::shared(Prefs::kSuiteName));
  }
  const std::vector<std::string> arguments(argv, argv + argc);
  const auto plan = ZefraApp::plan(arguments);
  // The command-line modes show no window, so they run where there is no desktop too.
  if (plan.mode != ZefraApp::LaunchPlan::Mode::window) platform::useOffscreenWithoutDisplay();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zefra"));
  QApplication::setDesktopFileName(QStringLiteral("zefra"));
  loadAppIcons();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/zefra/icons/zefra.svg")));
  auto executor = platform::QtMainExecutor::make();
  executor->installAsMainQueue();

  // One Zefra per user: a later launch hands its arguments to the running one and ends.
  std::unique_ptr<ZefraInstance> instance;
  if (plan.mode == ZefraApp::LaunchPlan::Mode::window) {
    instance = ZefraInstance::claim(QDBusConnection::sessionBus(), nullptr);
    if (!instance &&
        ZefraInstance::handOver(QDBusConnection::sessionBus(), {arguments.begin() + 1, arguments.end()})) {
      return 0;
    }
  }
  auto suite = platform::SettingsStore::shared(Prefs::kSuiteName);
  MacDeviceIdentity::setDefaults(suite);
  // The update state the app shows and changes is the input method's, and so is the address the
  // release check asks at (read again at each check).
  Updater::setDefaults(suite);
  configureCloudAccount(suite);
  L10n::sync(suite->string(L10n::settingsKey));
  if (plan.language) L10n::sync(*plan.language);
  // The keys as a PC keyboard prints them, Command where the input method's setting puts it.
  L10n::setPcKeyNames([suite] { return suite->string("commandKey") == "alt"; });
  registerSettingsPages();
  GuidePages::registerGuidePage();
  registerHomePage();
  HomePage::setIssuesCardFactory([](const IssuesCardContext& context, QWidget* parent) {
    return GuidePages::makeIssuesCard(context.prefs, context.openGuide, context.timer, parent);
  });
  GuideView::setImportSectionFactory(
      [](Prefs& prefs, QWidget* parent) { return new ForeignImportSection(prefs, true, parent); });

  // Events count only from the input method's own program, beside this one.
  AppChannel::setShared(DBusZefraChannel::start(
      QDBusConnection::sessionBus(), executableFolder() / DBusZefraChannel::kInputMethodName));
  DesktopStatus::setShared(std::make_shared<Fcitx5Status>(QDBusConnection::sessionBus()));

  using Mode = ZefraApp::LaunchPlan::Mode;
  switch (plan.mode) {
    case Mode::askTest: {
      Prefs prefs({.arguments = {arguments.begin() + 1, arguments.end()}});
      return ZefraAsk::runTest(plan.questions,
                               ZefraAsk::environment(suite, prefs.supportDir()).model);
    }
    case Mode::importTest:
      return runImportTest(plan);
    case Mode::actionTest:
      return ActionRunner::selfTest(ActionRunner::defaultSearch(), [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
      });
    case Mode::render:
      SnapshotRender::run(plan.renderFolder);
      return 0;
    case Mode::window:
      break;
  }

  std::unique_ptr<ZefraWindow> window;
  ZefraInstance::Handler laterLaunch;
  // The installed update's app is started while this one still runs: this one gives up its
  // place as the user's one Zefra first, so the new one does not hand "--updated" to it, and
  // takes it back when the new one could not be started.
  Updater::setJobOptions([&instance, &laterLaunch] {
    auto options = Updater::Job::Options(Updater::Job::defaultOptions());
    options.launch = [&instance, &laterLaunch](const std::filesystem::path& program,
                                               std::span<const std::string> arguments) {
      const bool hadInstance = instance != nullptr;
      instance.reset();
      if (platform::Workspace::spawnDetached(program, arguments)) return true;
      if (hadInstance) {
        instance = ZefraInstance::claim(QDBusConnection::sessionBus(),
                                        [&laterLaunch](std::vector<std::string> later) {
                                          if (laterLaunch) laterLaunch(std::move(later));
                                        });
      }
      return false;
    };
    // Told by this app, whose commands it obeys (the new one's it would not), the input method
    // finds the new version and quits; fcitx5 starts it again and it hands over.
    options.restartInputMethod = [] {
      if (const auto& channel = AppChannel::shared()) channel->post({{"cmd", "updateChanged"}});
    };
    return options;
  });
  const auto activate = [&window] {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
  };
  Prefs prefs({.arguments = {arguments.begin() + 1, arguments.end()}, .activate = activate});
  // The setup guide covers a window made at the first start, or for "--guide" (also one handed
  // over by a later launch while the window exists).
  const auto showMainWindow = [&](bool guide) { ZefraApp::showMainWindow(window, prefs, guide); };
  AskWindowController ask(ZefraAsk::environment(suite, prefs.supportDir()));
  AskWindowController::setShared(&ask);
  // What a launch asks for, this one's or a later one's: questions, the demo, else the window.
  const auto open = [&](const ZefraApp::LaunchPlan& launch) {
    if (launch.askDemo) ask.showDemo();
    for (const auto& link : launch.links) ask.handle(link);
    if (!launch.ask && !launch.askDemo && launch.links.empty()) showMainWindow(launch.guide);
  };
  laterLaunch = [&](std::vector<std::string> later) {
    const bool update = std::ranges::find(later, "--update") != later.end();
    later.insert(later.begin(), arguments.front());
    open(ZefraApp::plan(later));
    if (update) prefs.updateFromPrompt();
  };
  if (instance) {
    instance->setHandler(
        [&laterLaunch](std::vector<std::string> later) { laterLaunch(std::move(later)); });
  }
  // Launched for a question, the app opens only the Ask window and stays running once it closes,
  // ready for the next question.
  if (plan.ask || !plan.links.empty()) QApplication::setQuitOnLastWindowClosed(false);
  if (!plan.ask && plan.links.empty()) showMainWindow(plan.guide);
  if (plan.askDemo) ask.showDemo();
  for (const auto& link : plan.links) ask.handle(link);
  const int status = QApplication::exec();
  Updater::setJobOptions(nullptr);
  AskWindowController::setShared(nullptr);
  return status;
}
