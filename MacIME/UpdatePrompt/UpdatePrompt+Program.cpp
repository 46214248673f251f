// The prompt's effects in the running program: the toast's panel, the companion app, the bridge.

#include <signal.h>
#include <unistd.h>

#include <QCursor>
#include <filesystem>

#include "AppKit/Screens.h"
#include "AppKit/Workspace.h"
#include "IMECore/Analytics/Analytics.h"
#include "MacIME/AppBridge/AppBridge.h"
#include "MacIME/MacServices/CompanionApp.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/UpdatePrompt/UpdatePrompt.h"
#include "MacIME/UpdatePrompt/UpdateToast.h"
#include "MacShared/Updater/InstalledRelease.h"
#include "MacShared/Updater/Updater.h"

namespace torvik {
namespace {

// The toast's window: a popup panel that never takes the focus, hosting the toast's view.
class ToastPanel final : public MovablePanel {
 public:
  ToastPanel(const UpdateCheck::Release& release, std::function<void()> update,
             std::function<void()> later)
      : MovablePanel(/*acceptsFocus=*/false),
        view_(new UpdateToastView(release, std::move(update), std::move(later), this)) {
    watchPointerEvents(view_);
  }
  [[nodiscard]] QSize contentSize() const { return view_->sizeHint(); }

 private:
  UpdateToastView* view_;
};

std::unique_ptr<ToastPanel>& toastPanel() {
  static auto* panel = new std::unique_ptr<ToastPanel>();
  return *panel;
}

}  // namespace

UpdatePrompt::Effects UpdatePrompt::programEffects() {
  Effects effects;
  effects.showToast = [](const UpdateCheck::Release& release, std::function<void()> update,
                         std::function<void()> later) {
    auto panel = std::make_unique<ToastPanel>(release, std::move(update), std::move(later));
    const QSize size = panel->contentSize();
    const Size points{static_cast<double>(size.width()), static_cast<double>(size.height())};
    const auto screens = platform::screens();
    panel->setDesktopFrame(
        UpdateToast::frame(points, platform::fromQt(QPointF(QCursor::pos())), screens));
    panel->orderFront();
    toastPanel() = std::move(panel);
  };
  effects.hideToast = [] {
    // Deleted at the event loop's next turn: the click that hides it may still be delivered.
    if (auto* panel = toastPanel().release()) {
      panel->orderOut();
      panel->deleteLater();
    }
  };
  effects.companionInstalled = [] { return CompanionApp::isInstalled(); };
  effects.launchCompanion = [](std::span<const std::string> arguments) {
    static_cast<void>(platform::Workspace::spawnDetached(CompanionApp::path(), arguments));
  };
  effects.openAddress = [](const std::string& address) {
    const std::vector<std::string> arguments = {address};
    static_cast<void>(platform::Workspace::spawnDetached("xdg-open", arguments, true));
  };
  effects.post = [](std::string_view event, std::string_view message) {
    AppBridge::post(event, message);
  };
  effects.count = [](std::string_view name) { Analytics::shared()->count(name, 1); };
  effects.newerVersionInstalled = [] {
    std::error_code error;
    const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
    return Updater::newerInstalledProgram(Updater::installRoot(), running.filename().string(),
                                          UpdateCheck::effectiveBuild(MacSettings::shared().d()),
                                          running)
        .has_value();
  };
  // The end a SIGTERM makes: every field focused out, the user's words saved.
  effects.endForNewerVersion = [] { ::kill(::getpid(), SIGTERM); };
  return effects;
}

void UpdatePrompt::startForProgram() {
  const auto settings = MacSettings::shared().store();
  // Also where the release check asks, as the settings give it at each check.
  Updater::setDefaults(settings);
  auto prompt = std::make_shared<UpdatePrompt>(programEffects(), nullptr);
  UpdateNotices::setShared(prompt);
  prompt->start();
}

}  // namespace torvik
