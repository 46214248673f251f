#include <algorithm>

#include "Foundation/Logger.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

namespace controller_detail {
std::string& lastHideReason();
std::string& lastHint();
}  // namespace controller_detail

namespace {

using platform::Public;

int64_t pageSizeSetting() {
  return std::clamp<int64_t>(MacSettings::shared().d().integer("pageSize"), 3, 9);
}

}  // namespace

void TorvikInputController::refresh(bool keepSelection) {
  static_cast<void>(keepSelection);  // the highlight is always kept and clamped
  if (!isActivated_ || active().get() != this) return;
  auto* s = session();
  if (!s) return;
  if (pendingCompute_) return;
  scheduleCloudSuggest();

  if (!s->isComposing()) {
    shownDisplay_.clear();
    expanded_ = false;
    if (auto* c = client()) c->setMarkedText("", {0, 0}, {imk::kNotFound, 0});
    markedDisplay_.clear();
    hideCandidates("组字结束");
    return;
  }
  shownDisplay_ = s->composingDisplay();
  setMarkedDisplay(shownDisplay_);

  const auto& all = s->candidates();
  const int64_t count = static_cast<int64_t>(all.size());
  const int64_t pageSize = pageSizeSetting();
  if (pageStart_ >= count) resetPaging();
  shownCount_ = std::min(pageStart_ + pageSize, count) - pageStart_;
  highlight_ = std::min(highlight_, std::max<int64_t>(shownCount_ - 1, 0));
  if (shownCount_ <= 0) {
    macLog().info("候选窗：在打字但没有候选，不显示（{} 个字母）",
                  Public(static_cast<int64_t>(text::characterCount(s->raw()))));
    hideCandidates("没有候选");
    return;
  }
  positionCandidates();
}

bool TorvikInputController::nextPage() {
  auto* s = session();
  if (!s || shownCount_ <= 0) return false;
  if (pageStart_ + shownCount_ >= static_cast<int64_t>(s->candidates().size())) return false;
  earlierPages_.push_back(pageStart_);
  pageStart_ += shownCount_;
  highlight_ = 0;
  return true;
}

void TorvikInputController::toggleExpand() {
  auto* s = session();
  if (!s || !s->isComposing()) return;
  flushPending(false, true);
  expanded_ = !expanded_;
  refresh(true);
}

void TorvikInputController::hideCandidates(std::string_view reason) {
  if (candidatesShown_) macLog().info("候选窗：关闭（{}）", Public(reason));
  candidatesShown_ = false;
  controller_detail::lastHideReason() = std::string(reason);
}

void TorvikInputController::positionCandidates() {
  if (!candidatesShown_) macLog().info("候选窗：显示");
  candidatesShown_ = true;
}

std::optional<platform::Rect> TorvikInputController::cursorRect() {
  auto* c = client();
  if (!c) return std::nullopt;
  const imk::TextRange selected = c->selectedRange();
  const int64_t index = selected.isNotFound() ? 0 : selected.location;
  if (auto line = c->lineRect(index)) return line;
  return c->firstRect({index, 0});
}

void TorvikInputController::showHint(std::string_view text, std::optional<platform::Rect> below,
                                     double fontSize, double duration) {
  static_cast<void>(below);
  static_cast<void>(fontSize);
  static_cast<void>(duration);
  controller_detail::lastHint() = std::string(text);
}

void TorvikInputController::settingsDidChange() {
  auto controller = active();
  if (!controller) return;
  auto* s = controller->session();
  const bool wubi = MacSettings::shared().d().boolean("wubi");
  if (!s || s->wubi() != wubi) {
    if (s) {
      const bool changed = s->wubi() != wubi;
      s->setWubi(wubi);
      if (changed) s->reset();
    }
    controller->refresh(true);
  }
  if (auto* now = controller->session(); now && now->isComposing()) controller->refresh(true);
}

}  // namespace torvik
