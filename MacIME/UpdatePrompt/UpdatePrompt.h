#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "IMECore/UpdateCheck/UpdateCheck.h"
#include "MacIME/InputController/ControllerSeams.h"

namespace torvik {

// The input method's announcement of new releases. It runs the release check (30 s after start,
// then every 600 s; the check itself asks the service only when due), looks for a due toast when
// the user types (at most once a minute) and, for a mandatory release, every 30 s without typing;
// shows the toast at the top right of the screen under the pointer for 15 s (40 s when
// mandatory); and hands the update to the companion app ("--update", then the event
// "showUpdate"). The input method never installs anything itself.
//
// Threads: main thread; timers run on the main queue.
class UpdatePrompt final : public UpdateNotices {
 public:
  // What the prompt does outside itself; the defaults show the Qt toast, start the companion app
  // without a shell and post through the app bridge.
  struct Effects {
    std::function<void(const UpdateCheck::Release&, std::function<void()> update,
                       std::function<void()> later)>
        showToast;
    std::function<void()> hideToast;
    // Whether the companion app is installed, and its start with the arguments (without a shell).
    std::function<bool()> companionInstalled;
    std::function<void(std::span<const std::string>)> launchCompanion;
    // Opens an https address with the user's default handler.
    std::function<void(const std::string&)> openAddress;
    std::function<void(std::string_view event, std::string_view message)> post;
    std::function<void(std::string_view name)> count;
    // Whether the companion app has installed a newer version than this program, and this
    // program's clean end (the desktop starts it again, and it then hands over). May be null.
    std::function<bool()> newerVersionInstalled;
    std::function<void()> endForNewerVersion;
  };

  static constexpr double kFirstCheck = 30;
  static constexpr double kCheckInterval = 600;
  static constexpr double kMandatoryLook = 30;
  static constexpr double kTypingLook = 60;
  static constexpr double kShown = 15;
  static constexpr double kMandatoryShown = 40;

  UpdatePrompt(Effects effects, std::shared_ptr<const platform::Clock> clock);
  ~UpdatePrompt() override;

  // Starts the checks, the mandatory look and the watch on Updater's change notification.
  void start();

  void noteTyping() override;
  [[nodiscard]] std::optional<std::string> availableVersion() const override;
  void openUpdater() override;
  void updateChanged() override;

  [[nodiscard]] bool toastShown() const { return shown_.has_value(); }
  [[nodiscard]] const std::optional<UpdateCheck::Release>& shownRelease() const { return shown_; }

  // The effects of the running program (Qt toast panel, companion app, app bridge, statistics).
  [[nodiscard]] static Effects programEffects();
  // Installs a prompt with programEffects() as the process's update notices and starts it.
  static void startForProgram();

 private:
  void show(const UpdateCheck::Release& release);
  void hide();

  Effects effects_;
  std::shared_ptr<const platform::Clock> clock_;
  platform::WorkItem hideWork_;
  std::vector<platform::WorkItem> timers_;
  double nextLook_ = -1e300;
  int64_t seenBuild_ = 0;
  std::optional<UpdateCheck::Release> shown_;
  uint64_t observer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
