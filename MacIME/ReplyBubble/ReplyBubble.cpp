#include "MacIME/ReplyBubble/ReplyBubble.h"

#include <cmath>
#include <string>

#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

constexpr double kTick = 0.3;
constexpr double kCopyLife = 90;
constexpr double kDwell = 0;
constexpr double kCardHold = 3;
constexpr int64_t kSpotMissesTolerated = 2;

std::string_view label(ReplyBubble::Trigger trigger) {
  return trigger == ReplyBubble::Trigger::copied ? "回复刚复制的" : "回复最新消息";
}

bool isPrintable(const imk::KeyEvent& event) {
  if (event.modifierFlags & (imk::ModifierFlag::control | imk::ModifierFlag::command)) return false;
  if (event.characters.empty()) return false;
  const char32_t first = text::firstScalar(event.characters);
  return first >= 0x20 && first != 0x7F && !(first >= 0xF700 && first <= 0xF8FF);
}

}  // namespace

ReplyBubble::ReplyBubble(Environment environment) : environment_(std::move(environment)) {}

ReplyBubble::~ReplyBubble() {
  *alive_ = false;
  if (tick_) tick_->cancel();
}

bool ReplyBubble::dwellPassed(const std::optional<double>& since) const {
  if (!since) return false;
  return now() - std::max(*since, ChatSharedState::shared().lastKeyAt) >= kDwell;
}

void ReplyBubble::noteBubble(std::string_view note) {
  if (note == note_) return;
  note_ = std::string(note);
  if (environment_.log) environment_.log(note_);
}

void ReplyBubble::hideBubble() {
  if (environment_.window) environment_.window->hide();
}

bool ReplyBubble::bubbleShownForChatBox() const {
  return environment_.window && environment_.window->visible() && trigger_ == Trigger::chatInput;
}

void ReplyBubble::leaveChatInput(std::string_view reason) {
  inInputSince_.reset();
  heldSince_.reset();
  if (environment_.window && environment_.window->visible()) hideBubble();
  noteBubble(std::string("不出：") + std::string(reason));
}

void ReplyBubble::restartBubbleWait() {
  inInputSince_.reset();
  heldSince_.reset();
  suppressed_ = false;
  nextProbeAt_ = now() + 0.2;
}

void ReplyBubble::startClipboardWatch() {
  if (tick_) return;
  if (environment_.startWatch) environment_.startWatch();
  tick_ = platform::mainQueue().scheduleRepeating(kTick, kTick, [this, alive = alive_] {
    if (!*alive) return;
    const double started = now();
    if (environment_.watchTick) environment_.watchTick();
    const double watched = now();
    bubbleTick();
    // The tick shares the main thread with typing: a slow one is worth a line.
    const auto clipboardMs = std::lround((watched - started) * 1000);
    const auto bubbleMs = std::lround((now() - watched) * 1000);
    if ((clipboardMs >= 150 || bubbleMs >= 150) && environment_.log) {
      environment_.log("输入法主线程巡检耗时：剪贴板 " + std::to_string(clipboardMs) +
                       "ms，回复图标 " + std::to_string(bubbleMs) + "ms");
    }
  });
}

void ReplyBubble::noteMouseDown() {
  if (!environment_.window || !environment_.window->visible()) inInputSince_.reset();
  nextProbeAt_ = now() + 0.15;
  platform::mainQueue().asyncAfter(0.15, [this, alive = alive_] {
    if (*alive) bubbleTick();
  });
}

void ReplyBubble::noteKeyDown(const imk::KeyEvent& event, std::string_view bundle) {
  auto& shared = ChatSharedState::shared();
  shared.lastKeyAt = now();
  const bool wasSuppressed = suppressed_;
  suppressed_ = false;
  const bool printable = isPrintable(event);
  if (printable && !bundle.empty() && !shared.reportsLength(bundle) &&
      ChatApps::isChatApp(bundle, MacSettings::shared().d())) {
    shared.draftAt[std::string(bundle)] = now();
  }
  nextProbeAt_ = now() + 0.25;
  const bool visible = environment_.window && environment_.window->visible();
  const bool escape = event.keyCode == imk::KeyCode::escape;
  if (visible) {
    if (escape) {
      suppressed_ = true;
      hideBubble();
    } else if (printable) {
      hideBubble();
      noteBubble("收起：用户开始打字（输入框空了会再出）");
    }
  } else if (escape) {
    suppressed_ = wasSuppressed;
  }
}

void ReplyBubble::checkLengthReporting(TorvikInputController& controller) {
  auto* client = controller.client();
  if (client == nullptr) return;
  const std::string bundle = client->bundleIdentifier();
  auto& shared = ChatSharedState::shared();
  if (bundle.empty() || !ChatApps::isChatApp(bundle, MacSettings::shared().d())) return;
  if (shared.lengthReported.contains(bundle)) return;
  const double started = now();
  platform::mainQueue().asyncAfter(
      0.3, [this, alive = alive_, weak = controller.weakSelf(), bundle, started] {
        if (!*alive) return;
        auto controller = weak.lock();
        if (!controller || !controller->isActivated() ||
            TorvikInputController::active() != controller) {
          return;
        }
        auto& shared = ChatSharedState::shared();
        if (shared.lastKeyAt > started) return;
        auto* client = controller->client();
        if (client == nullptr || shared.lengthReported.contains(bundle)) return;
        const auto text = client->substring({0, ChatInputDetection::kReadLimit});
        const bool reports = text.has_value();
        shared.lengthReported[bundle] = reports;
        if (!reports) shared.draftAt[bundle] = now();
        if (environment_.log) {
          environment_.log(bundle + " " + (reports ? "报得出" : "报不出") + "输入框字数");
        }
      });
}

void ReplyBubble::requestProbe(int32_t pid) {
  if (!ChatInputDetection::probeDue(probe_, pid, probeInFlight_, now())) return;
  if (!environment_.probe || environment_.probeQueue == nullptr) return;
  probeInFlight_ = true;
  environment_.probeQueue->async([this, alive = alive_, pid, probe = environment_.probe] {
    auto result = probe(pid);
    platform::mainQueue().async([this, alive, result = std::move(result), pid]() mutable {
      if (!*alive) return;
      probeInFlight_ = false;
      result.pid = pid;
      result.at = now();
      probe_ = std::move(result);
    });
  });
}

ChatInputDetection::Spot ReplyBubble::spot(Field& field, int32_t pid) {
  requestProbe(pid);
  return ChatInputDetection::chatInputSpot(probe_, pid, field.caret(), now());
}

void ReplyBubble::bubbleTick() {
  if (dragging_) return;
  auto& shared = ChatSharedState::shared();
  const auto field = environment_.activeField ? environment_.activeField() : nullptr;
  const std::string bundle = field ? field->bundle() : std::string();
  if (!field || bundle.empty() || !ChatApps::isChatApp(bundle, MacSettings::shared().d())) {
    return leaveChatInput("输入法没挂在聊天软件的输入框上");
  }
  const auto pid = environment_.frontmostPid ? environment_.frontmostPid() : std::nullopt;
  if (!pid || !environment_.runs || !environment_.runs(*pid, bundle)) {
    return leaveChatInput("聊天软件不在最前面");
  }
  if (environment_.replyPanelVisible && environment_.replyPanelVisible()) {
    return leaveChatInput("回复面板开着");
  }
  if (field->sensitive()) return leaveChatInput("敏感输入框");
  const double t = now();
  if (shared.copyPending &&
      (t - shared.copyPending->at > kCopyLife || shared.copyPending->program != bundle)) {
    shared.copyPending.reset();
  }
  const Settings settings = environment_.settings ? environment_.settings() : Settings{};
  const bool copyCounts = shared.copyPending.has_value() && settings.replyBubble;
  Trigger trigger = Trigger::copied;
  if (settings.replyBubbleInChat) {
    if (!copyCounts && settings.contextModeOff) return leaveChatInput("设置里关了");
    trigger = copyCounts ? Trigger::copied : Trigger::chatInput;
  } else if (!copyCounts) {
    return leaveChatInput("设置里关了");
  }

  auto& window = *environment_.window;
  if (window.visible()) {
    if (!field->looksEmpty()) return leaveChatInput("输入框里有字了");
    const auto found = spot(*field, *pid);
    if (!found.rect) {
      if (found.note.starts_with("读不到光标位置") && ++spotMisses_ <= kSpotMissesTolerated) return;
      spotMisses_ = 0;
      return leaveChatInput(found.note);
    }
    spotMisses_ = 0;
    trigger_ = trigger;
    if (std::abs(found.rect->minX() - spot_.minX()) > 2 ||
        std::abs(found.rect->minY() - spot_.minY()) > 2) {
      placeBubble(*found.rect);
    }
    return;
  }
  if (suppressed_) return;
  if (!dwellPassed(inInputSince_) && t < nextProbeAt_) return;
  nextProbeAt_ = t + 1.0;
  if (!field->looksEmpty()) {
    inInputSince_.reset();
    heldSince_.reset();
    return noteBubble("不出：输入框里有字");
  }
  const auto found = spot(*field, *pid);
  if (!found.rect) {
    inInputSince_.reset();
    nextProbeAt_ = t + 0.5;
    return noteBubble("不出（" + found.note);
  }
  if (!inInputSince_) {
    inInputSince_ = t;
    noteBubble("光标在聊天输入框里（" + found.note + "），停留 " +
               std::to_string(static_cast<int64_t>(kDwell)) + " 秒没打字就浮出");
  }
  if (!dwellPassed(inInputSince_)) return;
  if (environment_.translationCardVisible && environment_.translationCardVisible()) {
    if (!heldSince_) {
      heldSince_ = t;
      noteBubble("翻译小条开着，" + std::to_string(static_cast<int64_t>(kCardHold)) +
                 " 秒后再浮出并收起翻译");
    }
    if (t - *heldSince_ < kCardHold) return;
    if (environment_.hideTranslationCard) environment_.hideTranslationCard();
  }
  heldSince_.reset();
  trigger_ = trigger;
  placeBubble(*found.rect);
  if (environment_.shown) environment_.shown();
  noteBubble("浮出（" + std::string(label(trigger)) + "）" + found.note + " 位置 " +
             std::to_string(std::lround(found.rect->minX())) + "," +
             std::to_string(std::lround(found.rect->minY())));
}

void ReplyBubble::placeBubble(const platform::Rect& caret) {
  spot_ = caret;
  auto& settings = MacSettings::shared().d();
  if (settings.hasPersistedValue("bubbleOffsetChat"))
    static_cast<void>(settings.remove("bubbleOffsetChat"));
  environment_.window->show(caret);
}

void ReplyBubble::tap() {
  const platform::Rect anchor = environment_.window->frame();
  ChatSharedState::shared().copyPending.reset();
  hideBubble();
  if (environment_.openReply) environment_.openReply(anchor, trigger_ == Trigger::chatInput);
}

}  // namespace torvik
