// Zefra: the companion app of the TorvikIME input method. Its pages change the input method's
// settings and user files; each change reaches the running input method at once over the
// session bus.

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AppKit/QtMainExecutor.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/App/ZefraApp.h"
#include "MacApp/Channel/DBusZefraChannel.h"
#include "MacApp/Channel/Fcitx5Status.h"
#include "MacApp/Guide/GuidePages.h"
#include "MacApp/Pages/SettingsPages.h"
#include "MacApp/Render/SnapshotRender.h"
#include "MacApp/Settings/Prefs.h"
#include "MacApp/Views/AppIcons.h"
#include "MacShared/DeviceIdentity/MacDeviceIdentity.h"

namespace {

std::filesystem::path executableFolder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvik;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zefra"));
  QApplication::setDesktopFileName(QStringLiteral("zefra"));
  loadAppIcons();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/zefra/icons/zefra.svg")));
  auto executor = platform::QtMainExecutor::make();
  executor->installAsMainQueue();

  const std::vector<std::string> arguments(argv, argv + argc);
  auto suite = platform::SettingsStore::shared(Prefs::kSuiteName);
  MacDeviceIdentity::setDefaults(suite);
  L10n::sync(suite->string(L10n::settingsKey));
  const auto plan = ZefraApp::plan(arguments);
  if (plan.language) L10n::sync(*plan.language);
  // The keys as a PC keyboard prints them, Command where the input method's setting puts it.
  L10n::setPcKeyNames([suite] { return suite->string("commandKey") == "alt"; });
  registerSettingsPages();
  GuidePages::registerGuidePage();
  GuidePages::registerHomeIfMissing();

  // Events count only from the input method's own program, beside this one.
  AppChannel::setShared(DBusZefraChannel::start(
      QDBusConnection::sessionBus(), executableFolder() / DBusZefraChannel::kInputMethodName));
  DesktopStatus::setShared(std::make_shared<Fcitx5Status>(QDBusConnection::sessionBus()));

  using Mode = ZefraApp::LaunchPlan::Mode;
  switch (plan.mode) {
    case Mode::importTest:
    case Mode::actionTest:
    case Mode::askTest:
      std::printf("%s: this mode is not in this build\n",
                  plan.mode == Mode::importTest   ? "--import-test"
                  : plan.mode == Mode::actionTest ? "--action-test"
                                                  : "--ask-test");
      // Not a pass: a script running the self-test must not take the missing mode for one.
      return 1;
    case Mode::render:
      SnapshotRender::run(plan.renderFolder);
      return 0;
    case Mode::window:
      break;
  }

  Prefs prefs({.arguments = {arguments.begin() + 1, arguments.end()}});
  ZefraWindow window(
      prefs, GuidePages::showAtLaunch(*platform::SettingsStore::shared(GuidePages::kAppSuiteName),
                                      plan.guide));
  window.show();
  return QApplication::exec();
}
