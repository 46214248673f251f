#include "MacIME/ScreenshotTranslate/ScreenshotToolWatch.h"

#include <cmath>

#include "Foundation/Logger.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

platform::Logger& watchLog() {
  static platform::Logger log("shotwatch");
  return log;
}

constexpr double kEdgeBand = 12;
constexpr double kSmallest = 8;
// A press the desktop reported this recently is the one the poll sees begin.
constexpr double kPressPointAge = 0.1;

platform::Rect spanned(platform::Point a, platform::Point b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}

platform::Rect inset(const platform::Rect& r, double d) {
  return {{r.minX() + d, r.minY() + d}, {r.width() - 2 * d, r.height() - 2 * d}};
}

bool bigEnough(const platform::Rect& r) { return r.width() > kSmallest && r.height() > kSmallest; }

}  // namespace

ScreenshotToolWatch::ScreenshotToolWatch(Environment environment) : env_(std::move(environment)) {}

ScreenshotToolWatch::~ScreenshotToolWatch() { timer_.cancel(); }

ScreenshotBarFlows& ScreenshotToolWatch::bar() const {
  return env_.bar ? *env_.bar : ScreenshotBarFlows::shared();
}

bool ScreenshotToolWatch::barShown() const { return bar().barVisible() && bar().barFrame(); }

double ScreenshotToolWatch::now() const {
  return env_.clock ? env_.clock->monotonic() : platform::Clock::system()->monotonic();
}

platform::SettingsStore& ScreenshotToolWatch::settings() const {
  return env_.settings ? *env_.settings : *MacSettings::shared().store();
}

void ScreenshotToolWatch::handle(const platform::DesktopEvent& event, platform::Point p) {
  using platform::DesktopEvent;
  const bool commandIsAlt = KeyNames::commandIsAlt(settings());
  const uint32_t m = event.modifiers;
  const bool control = m & DesktopEvent::control;
  const bool option = m & (commandIsAlt ? DesktopEvent::super : DesktopEvent::alt);
  const bool command = m & (commandIsAlt ? DesktopEvent::alt : DesktopEvent::super);
  const bool shift = m & DesktopEvent::shift;
  switch (event.kind) {
    case DesktopEvent::Kind::leftMouseDown:
      downPoint_ = p;
      downAt_ = now();
      if (barShown() && bar().barFrame()->contains(p)) {
        barPressAt_ = now();
      }
      armShotWatch(kArmPress);
      break;
    case DesktopEvent::Kind::flagsChanged:
      if (control || option || (int(shift) + int(control) + int(option) + int(command)) >= 2) {
        armShotWatch(kArmChord);
      }
      break;
    case DesktopEvent::Kind::keyDown:
      if (control || option || command) armShotWatch(kArmChord);
      break;
    case DesktopEvent::Kind::leftMouseUp:
    case DesktopEvent::Kind::otherMouseDown:
      break;
  }
}

void ScreenshotToolWatch::armShotWatch(double seconds) {
  if (!settings().boolean("screenshotBar")) return;
  watchUntil_ = std::max(watchUntil_, now() + seconds);
  if (!polling_) setShotPoll(false);
}

void ScreenshotToolWatch::setShotPoll(bool fast) {
  if (polling_ && shotPollFast_ == fast) return;
  timer_.cancel();
  shotPollFast_ = fast;
  tick_ = 0;
  polling_ = true;
  const double interval = fast ? kFastTick : kSlowTick;
  std::weak_ptr<ScreenshotToolWatch> weak = weak_from_this();
  timer_ = platform::mainQueue().scheduleRepeating(interval, interval, [weak] {
    if (auto self = weak.lock()) self->shotPollFired();
  });
}

void ScreenshotToolWatch::shotPollFired() {
  ++tick_;
  const bool down = env_.leftButtonDown && env_.leftButtonDown();
  if (!down && !shotPollFast_ && now() > watchUntil_) {
    timer_.cancel();
    polling_ = false;
    return;
  }
  const bool scans = shotPollFast_ ? tick_ % 6 == 0 : (tick_ % 3 == 0 || down);
  if (!scans) {
    if (shotPollFast_) track(down);
    return;
  }
  scanStep(down);
}

void ScreenshotToolWatch::scanStep(bool down) {
  // The own capture's mark is on the wall clock.
  const double wall = env_.clock ? env_.clock->now() : platform::Clock::system()->now();
  if (ShotSignals::ownCaptureQuiet(wall)) return;
  const std::optional<ShotOverlay> overlay = env_.scan ? env_.scan() : std::nullopt;
  if (overlay) lastSignalAt_ = now();
  if (overlay && overlay->fullScreen) {
    overlayMisses_ = 0;
    if (!overlayNow_) {
      watchLog().info("截图框选: 发现 {} 的截图遮罩", platform::Public(overlay->owner));
    }
    overlayNow_ = overlay;
    if (!shotPollFast_) {
      setShotPoll(true);
      pollWasDown_ = down;
      pollDown_ = now() - downAt_ < 1.5 ? downPoint_ : env_.pointer();
      pollIgnore_ = false;
    }
    track(down);
    return;
  }
  if (!shotPollFast_) return;
  if (++overlayMisses_ < 2) return;
  overlayNow_.reset();
  regionRect_.reset();
  if (now() - barPressAt_ < 1) {
    watchLog().info("截图框选: 遮罩消失（刚点过小条，保留小条）");
  } else {
    watchLog().info("截图框选: 遮罩消失");
    const auto& pending = bar().pendingShot();
    if (pending && pending->kind == DetectedShot::Kind::region &&
        !(env_.barBusy && env_.barBusy())) {
      bar().hideBar();
    }
  }
  watchUntil_ = now() + 2;
  setShotPoll(false);
}

void ScreenshotToolWatch::track(bool down) {
  if (!overlayNow_) return;
  const platform::Point p = env_.pointer();
  const bool shown = barShown();
  if (down && !pollWasDown_) {
    // The raw press event says where the button went down; the poll may see it a move later.
    pollDown_ = now() - downAt_ < kPressPointAge ? downPoint_ : p;
    pollDownOnBar_ = shown && bar().barFrame()->contains(p);
    if (pollDownOnBar_) {
      barPressAt_ = now();
      pollIgnore_ = true;
    } else {
      const auto card = env_.cardFrame ? env_.cardFrame() : std::nullopt;
      pollIgnore_ = card && card->contains(p);
    }
  } else if (!down && pollWasDown_) {
    if (pollDownOnBar_) {
      if (shown && bar().barFrame()->contains(p)) {
        const double releasedAt = now();
        std::weak_ptr<ScreenshotToolWatch> weak = weak_from_this();
        platform::mainQueue().asyncAfter(0.12, [weak, releasedAt, p] {
          auto self = weak.lock();
          if (!self || !self->barShown() || self->barRealDownAt_ >= releasedAt - 0.6) return;
          watchLog().info("截图框选: 小条没收到点击，代为转发");
          if (self->env_.forwardClick) self->env_.forwardClick(p);
        });
      }
    } else if (!pollIgnore_) {
      regionGesture(pollDown_, p, *overlayNow_);
    }
  }
  pollWasDown_ = down;
}

void ScreenshotToolWatch::regionGesture(platform::Point down, platform::Point up,
                                        const ShotOverlay& overlay) {
  const platform::Point d{up.x - down.x, up.y - down.y};
  const platform::Rect drag = spanned(down, up);
  if (!regionRect_) {
    if (!bigEnough(drag)) return;
    regionRect_ = drag;
    showRegionBar(drag, overlay.owner);
    return;
  }
  const platform::Rect r = *regionRect_;
  platform::Rect next;
  if (inset(r, kEdgeBand).contains(down)) {
    next = {{r.minX() + d.x, r.minY() + d.y}, r.size};
  } else if (!inset(r, -kEdgeBand).contains(down)) {
    if (!overlay.systemPanel || !bigEnough(drag)) return;
    regionRect_ = drag;
    showRegionBar(drag, overlay.owner);
    return;
  } else {
    double minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY();
    if (std::abs(down.x - minX) <= kEdgeBand) {
      minX += d.x;
    } else if (std::abs(down.x - maxX) <= kEdgeBand) {
      maxX += d.x;
    }
    if (std::abs(down.y - minY) <= kEdgeBand) {
      minY += d.y;
    } else if (std::abs(down.y - maxY) <= kEdgeBand) {
      maxY += d.y;
    }
    next = spanned({minX, minY}, {maxX, maxY});
  }
  regionRect_ = next;
  if (bigEnough(next)) showRegionBar(next, overlay.owner);
}

void ScreenshotToolWatch::showRegionBar(const platform::Rect& rect, const std::string& owner) {
  watchLog().info(
      "截图框选: {} 选区 {},{} {}x{}，浮出小条", platform::Public(owner),
      platform::Public(std::lround(rect.minX())), platform::Public(std::lround(rect.minY())),
      platform::Public(std::lround(rect.width())), platform::Public(std::lround(rect.height())));
  bar().showBar(DetectedShot::ofRegion(rect), rect);
}

void ScreenshotToolWatch::dismissShotTool(bool retry) {
  regionRect_.reset();
  const std::optional<ShotOverlay> overlay = env_.scan ? env_.scan() : std::nullopt;
  if (!overlay || !overlay->fullScreen) return;
  // Only an Esc of our own is kept from the whole-image window: with none sent, the user's next
  // Esc is theirs.
  const double swallowUntil = now() + kSwallowEscSeconds;
  if (!env_.sendEscape || !env_.sendEscape(*overlay)) {
    watchLog().info("截图: {} 没拿着键盘，不发 Esc", platform::Public(overlay->owner));
    return;
  }
  swallowEscUntil_ = swallowUntil;
  if (!retry) return;
  std::weak_ptr<ScreenshotToolWatch> weak = weak_from_this();
  const std::string owner = overlay->owner;
  platform::mainQueue().asyncAfter(0.4, [weak, owner] {
    auto self = weak.lock();
    if (!self) return;
    const auto still = self->env_.scan ? self->env_.scan() : std::nullopt;
    if (still && still->fullScreen) {
      watchLog().info("截图: 遮罩还在（{}），再发一次 Esc", platform::Public(owner));
      self->dismissShotTool(false);
    }
  });
}

void ScreenshotToolWatch::updateScreenshotWatch() {
  if (settings().boolean("screenshotBar")) return;
  timer_.cancel();
  polling_ = false;
  shotPollFast_ = false;
  regionRect_.reset();
  overlayNow_.reset();
  bar().hideBar();
}

}  // namespace torvik
