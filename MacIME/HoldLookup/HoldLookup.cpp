#include "MacIME/HoldLookup/HoldLookup.h"

#include "Foundation/Logger.h"
#include "IMECore/Analytics/Analytics.h"
#include "MacIME/MacServices/KeyNames.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

std::shared_ptr<HoldLookup>& sharedSlot() {
  static std::shared_ptr<HoldLookup> controller;
  return controller;
}

platform::Logger& holdLog() {
  static platform::Logger log("holdlookup");
  return log;
}

constexpr uint32_t kAnyModifier = HoldLookup::shift | HoldLookup::control | HoldLookup::option |
                                  HoldLookup::command | HoldLookup::function;

}  // namespace

HoldLookup::HoldLookup(Environment environment) : env_(std::move(environment)) {
  view_.setOwner(this);
}

HoldLookup::~HoldLookup() {
  holdWork_.cancel();
  view_.setOwner(nullptr);
}

std::shared_ptr<HoldLookup> HoldLookup::shared() { return sharedSlot(); }
void HoldLookup::setShared(std::shared_ptr<HoldLookup> controller) {
  sharedSlot() = std::move(controller);
}

double HoldLookup::now() const {
  return env_.clock ? env_.clock->monotonic() : platform::Clock::system()->monotonic();
}

platform::SettingsStore& HoldLookup::settings() const {
  return env_.settings ? *env_.settings : *MacSettings::shared().store();
}

void HoldLookup::count(std::string_view name) const {
  if (env_.count) {
    env_.count(name);
  } else {
    Analytics::shared()->count(name, 1);
  }
}

HoldLookupOverlay& HoldLookup::overlay() {
  if (!overlay_) overlay_ = env_.makeOverlay(view_);
  return *overlay_;
}

platform::Rect HoldLookup::overlayFrame() { return overlay().frame(); }

HoldLookup::Trigger HoldLookup::trigger() const {
  const std::string value = settings().string("holdLookupKey").value_or("option");
  if (value == "fn") return Trigger::fn;
  if (value == "doubleOption") return Trigger::doubleOption;
  if (value == "off") return Trigger::off;
  return Trigger::option;
}

uint32_t HoldLookup::flags(uint32_t desktopModifiers) const {
  using platform::DesktopEvent;
  const bool commandIsAlt = KeyNames::commandIsAlt(settings());
  uint32_t f = 0;
  if (desktopModifiers & DesktopEvent::shift) f |= shift;
  // Fn never reaches X11: in "fn" mode Control stands in for it.
  if (desktopModifiers & DesktopEvent::control) f |= trigger() == Trigger::fn ? function : control;
  if (desktopModifiers & DesktopEvent::alt) f |= commandIsAlt ? command : option;
  if (desktopModifiers & DesktopEvent::super) f |= commandIsAlt ? option : command;
  return f;
}

void HoldLookup::handle(const platform::DesktopEvent& event) {
  using Kind = platform::DesktopEvent::Kind;
  switch (event.kind) {
    case Kind::flagsChanged:
      flagsChanged(flags(event.modifiers));
      return;
    case Kind::keyDown: {
      if (keyHeld_) {
        dirty_ = true;
        holdWork_.cancel();
      }
      const bool escape = event.keysym == platform::DesktopEvent::keyEscape;
      if (active_) {
        if (!escape) return;
        deactivate();
      }
      if (escape && env_.popup && env_.popup->visible()) env_.popup->dismiss();
      return;
    }
    case Kind::leftMouseDown:
    case Kind::otherMouseDown: {
      if (keyHeld_ && !active_) {
        dirty_ = true;
        holdWork_.cancel();
      }
      if (active_) return;
      if (env_.popup && env_.popup->visible() && env_.pointer &&
          !env_.popup->frame().contains(env_.pointer())) {
        env_.popup->dismiss();
      }
      return;
    }
    case Kind::leftMouseUp:
      return;
  }
}

void HoldLookup::flagsChanged(uint32_t flags) {
  const Trigger t = trigger();
  if (t == Trigger::off) {
    if (active_) deactivate();
    return;
  }
  const uint32_t key = t == Trigger::fn ? function : option;
  const uint32_t others = (t == Trigger::fn ? kAnyModifier : kAnyModifier & ~function) & ~key;
  const bool down = (flags & key) != 0;
  const bool alone = (flags & others) == 0;
  if (down && alone) {
    if (keyHeld_) return;
    keyHeld_ = true;
    dirty_ = false;
    if (t == Trigger::doubleOption) return;
    holdWork_.cancel();
    std::weak_ptr<HoldLookup> weak = weak_from_this();
    holdWork_ = platform::mainQueue().asyncAfter(kHoldSeconds, [weak] {
      auto self = weak.lock();
      if (self && self->keyHeld_ && !self->dirty_) self->activate();
    });
    return;
  }
  if (down) {
    if (!keyHeld_) return;
    dirty_ = true;
    holdWork_.cancel();
    if (t != Trigger::doubleOption && active_) deactivate();
    return;
  }
  if (!keyHeld_) return;
  keyHeld_ = false;
  holdWork_.cancel();
  if (t == Trigger::doubleOption) {
    if (dirty_) return;
    if (active_) {
      deactivate();
      return;
    }
    const double t1 = now();
    if (t1 - lastTapAt_ < kDoubleTapSeconds) {
      lastTapAt_ = -1e300;
      activate();
    } else {
      lastTapAt_ = t1;
    }
    return;
  }
  if (!active_) return;
  if (view_.dragging()) {
    deactivateAfterDrag_ = true;
    return;
  }
  deactivate();
}

void HoldLookup::activate() {
  if (testActivate_) {
    testActivate_();
    return;
  }
  if (active_) return;
  const platform::Point m = env_.pointer ? env_.pointer() : platform::Point{};
  const auto screens = env_.screens ? env_.screens() : std::vector<platform::ScreenInfo>{};
  if (screens.empty()) return;
  const platform::ScreenInfo* screen = &screens.front();
  for (const auto& s : screens) {
    if (s.frame.contains(m)) {
      screen = &s;
      break;
    }
  }
  if (env_.popup) env_.popup->dismiss();
  active_ = true;
  ++generation_;
  deactivateAfterDrag_ = false;
  count("hold.lookup");
  regions_.clear();
  store_ = {};
  nextBlock_ = 0;
  pendingPoint_.reset();
  view_.reset();
  overlay().show(screen->frame);
  view_.hover(toView(m, overlayFrame()));
  ocrAround(m);
}

bool HoldLookup::insideRecognized(platform::Point p) const {
  for (const platform::Rect& r : regions_) {
    if (grownBy(r, -kInsetX, -kInsetY).contains(p)) return true;
  }
  return false;
}

void HoldLookup::ocrAround(platform::Point p) {
  if (!active_) return;
  if (ocrBusy_) {
    pendingPoint_ = p;
    return;
  }
  const platform::Rect frame = overlayFrame();
  const platform::Rect area =
      platform::Rect{{p.x - kAreaSize.width / 2, p.y - kAreaSize.height / 2}, kAreaSize}
          .intersection(frame);
  if (area.width() <= 20 || area.height() <= 20) return;
  ocrBusy_ = true;
  view_.setBusy(true);
  const int64_t g = generation_;
  std::weak_ptr<HoldLookup> weak = weak_from_this();
  env_.recognize(area, [weak, g, area](std::optional<Recognized> recognized) {
    auto self = weak.lock();
    if (!self || self->generation_ != g || !self->active_) return;
    self->ocrBusy_ = false;
    self->view_.setBusy(false);
    if (recognized) {
      self->add(recognized->blocks, recognized->imageSize, area);
    } else {
      holdLog().info("取词: 这一块没截到");
    }
    // A failing area is recorded too, so it is not retried while the pointer stays in it.
    self->regions_.push_back(area);
    if (auto pending = self->pendingPoint_) {
      self->pendingPoint_.reset();
      if (self->active_ && !self->insideRecognized(*pending)) self->ocrAround(*pending);
    }
  });
}

void HoldLookup::add(const std::vector<ImageTranslate::Block>& blocks, platform::Size imageSize,
                     const platform::Rect& region) {
  const platform::Rect frame = overlayFrame();
  const int64_t added =
      mergeBlocks(store_, nextBlock_, blocks,
                  {.imageSize = imageSize, .region = region, .screen = frame, .window = frame});
  holdLog().info("取词: 认出 {} 个词（共 {} 个）", platform::Public(added),
                 platform::Public(store_.words.size()));
  view_.setWords(store_.words);
  view_.hover(view_.lastMouse());
}

void HoldLookup::picked(const std::vector<PickWord>& words) {
  if (!words.empty() && env_.popup) {
    platform::Rect u = words.front().rect;
    std::vector<std::string> texts;
    for (const PickWord& word : words) {
      u = unionOf(u, word.rect);
      texts.push_back(word.text);
    }
    const auto sentence = store_.sentences.find(words.front().block);
    holdLog().info("取词: 选了 {} 个词 {}", platform::Public(texts.size()),
                   platform::Private(texts.front()));
    env_.popup->pick(texts, sentence == store_.sentences.end() ? "" : sentence->second,
                     toScreen(u, overlayFrame()), "hold");
  }
  if (deactivateAfterDrag_ && active_) deactivate();
}

void HoldLookup::deactivate() {
  active_ = false;
  ++generation_;
  ocrBusy_ = false;
  deactivateAfterDrag_ = false;
  if (overlay_) overlay_->hide();
}

}  // namespace torvik
