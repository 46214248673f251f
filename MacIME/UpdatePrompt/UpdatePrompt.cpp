#include "MacIME/UpdatePrompt/UpdatePrompt.h"

#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "MacShared/Updater/Updater.h"

namespace torvik {
namespace {

const platform::Logger& logger() {
  static const platform::Logger log("update");
  return log;
}

}  // namespace

UpdatePrompt::UpdatePrompt(Effects effects, std::shared_ptr<const platform::Clock> clock)
    : effects_(std::move(effects)), clock_(clock ? std::move(clock) : platform::Clock::system()) {}

UpdatePrompt::~UpdatePrompt() {
  *alive_ = false;
  for (auto& timer : timers_) timer.cancel();
  hideWork_.cancel();
  if (observer_ != 0) Updater::removeObserver(observer_);
}

void UpdatePrompt::start() {
  Updater::setCount([count = effects_.count](std::string_view name) {
    if (count) count(name);
  });
  std::weak_ptr<bool> alive = alive_;
  auto& main = platform::mainQueue();
  timers_.push_back(main.asyncAfter(kFirstCheck, [this, alive] {
    if (alive.expired()) return;
    Updater::check(/*force=*/false, nullptr);
    timers_.push_back(
        platform::mainQueue().scheduleRepeating(kCheckInterval, kCheckInterval, [alive] {
          if (!alive.expired()) Updater::check(/*force=*/false, nullptr);
        }));
  }));
  timers_.push_back(main.scheduleRepeating(kMandatoryLook, kMandatoryLook, [this, alive] {
    if (alive.expired()) return;
    const auto store = Updater::defaults();
    if (!store) return;
    const auto release = UpdateCheck::available(*store);
    if (!release || !release->mandatory) return;
    if (auto due = Updater::promptIfDue()) show(*due);
  }));
  observer_ = Updater::addObserver([this, alive] {
    if (!alive.expired()) updateChanged();
  });
}

void UpdatePrompt::noteTyping() {
  const double now = clock_->now();
  if (now < nextLook_) return;
  nextLook_ = now + kTypingLook;
  if (auto due = Updater::promptIfDue()) show(*due);
}

std::optional<std::string> UpdatePrompt::availableVersion() const {
  const auto store = Updater::defaults();
  if (!store) return std::nullopt;
  const auto release = UpdateCheck::available(*store);
  if (!release) return std::nullopt;
  return release->version;
}

void UpdatePrompt::updateChanged() {
  if (effects_.newerVersionInstalled && effects_.endForNewerVersion &&
      effects_.newerVersionInstalled()) {
    logger().info("新版本已经装好，输入法重新启动");
    hide();
    effects_.endForNewerVersion();
    return;
  }
  const auto store = Updater::defaults();
  const auto release = store ? UpdateCheck::available(*store) : std::nullopt;
  if (!release) {
    hide();
    return;
  }
  nextLook_ = -1e300;
  if (release->build == seenBuild_) return;
  seenBuild_ = release->build;
  logger().info("发现新版本：{}（{}）", platform::Public(release->version),
                platform::Public(release->build));
  if (effects_.count) effects_.count("update.available");
}

void UpdatePrompt::show(const UpdateCheck::Release& release) {
  hide();
  if (effects_.count) effects_.count("update.prompt");
  shown_ = release;
  std::weak_ptr<bool> alive = alive_;
  if (effects_.showToast) {
    effects_.showToast(
        release,
        [this, alive] {
          if (!alive.expired()) openUpdater();
        },
        [this, alive] {
          if (!alive.expired()) hide();
        });
  }
  hideWork_ =
      platform::mainQueue().asyncAfter(release.mandatory ? kMandatoryShown : kShown, [this, alive] {
        if (!alive.expired()) hide();
      });
}

void UpdatePrompt::hide() {
  hideWork_.cancel();
  hideWork_ = {};
  if (!shown_) return;
  shown_.reset();
  if (effects_.hideToast) effects_.hideToast();
}

void UpdatePrompt::openUpdater() {
  hide();
  if (effects_.count) effects_.count("update.open");
  const std::vector<std::string> arguments = {"--update"};
  if (effects_.companionInstalled && effects_.companionInstalled()) {
    // The app is told even when its start failed: an app already running shows the update.
    if (effects_.launchCompanion) effects_.launchCompanion(arguments);
    if (effects_.post) effects_.post("showUpdate", "");
    return;
  }
  const auto store = Updater::defaults();
  const auto release = store ? UpdateCheck::available(*store) : std::nullopt;
  // Only an https address (or the loopback test server's) is handed to the default handler.
  if (release && UpdateCheck::isAcceptedPackageURL(release->url) && effects_.openAddress) {
    effects_.openAddress(release->url);
  }
}

}  // namespace torvik
