#include <cmath>

#include "Events/X11SyntheticKeys.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;
namespace {

using platform::DesktopEvent;

constexpr uint32_t kChordModifiers =
    DesktopEvent::shift | DesktopEvent::control | DesktopEvent::alt | DesktopEvent::super;

bool selectionTranslateOn() { return MacSettings::shared().d().boolean("selectionTranslate"); }

bool isTerminal(const ClientKeys::Frontmost& front, std::string_view role) {
  return role == "terminal" || platform::isTerminalWindowClass("", front.windowClass);
}

}  // namespace

// What one check learnt before it had to look further than the accessibility service.
struct QuickTranslate::Check {
  platform::Point point{};
  bool fromKeyboard = false;
  uint64_t token = 0;
  ClientKeys::Frontmost front{};
  std::string role{};
  bool editable = false;
  std::optional<platform::Rect> above{};
  int64_t primaryCountBefore = 0;
};

void QuickTranslate::noteOwnPress(platform::Point p) {
  ownPressPoint_ = p;
  ownPressAt_ = now();
}

bool QuickTranslate::onOwnPanel(platform::Point p) const {
  if (env_.bar->visible() && env_.bar->frame().contains(p)) return true;
  if (now() - ownPressAt_ < 1.0 && std::abs(p.x - ownPressPoint_.x) <= 3 &&
      std::abs(p.y - ownPressPoint_.y) <= 3) {
    return true;
  }
  const auto card = TranslateCardFlows::shared().cardFrame();
  return card && card->contains(p);
}

void QuickTranslate::handle(const DesktopEvent& event) {
  const platform::Point p = env_.toDesktop({event.location, {0, 0}}).origin;
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  switch (event.kind) {
    case DesktopEvent::Kind::flagsChanged:
    case DesktopEvent::Kind::otherMouseDown:
      break;
    case DesktopEvent::Kind::leftMouseDown:
      // A click may move the caret: a swap could no longer find its text before it.
      pastedSwap_.reset();
      // Presses on the program's own panels are theirs: the bar's buttons must not lose the
      // bar under the click.
      downOnOwnPanel_ = (env_.isOwnWindow && event.window != 0 && env_.isOwnWindow(event.window)) ||
                        onOwnPanel(p);
      if (downOnOwnPanel_) break;
      downPoint_ = p;
      downClicks_ = event.clickCount;
      downDragCount_ = env_.dragChangeCount();
      downPrimaryCount_ = env_.primaryChangeCount();
      if (env_.bar->visible()) env_.bar->orderOut();
      if (auto& card = TranslateCardFlows::shared(); card.cardVisible()) {
        const auto frame = card.cardFrame();
        if (!frame || !frame->contains(p)) {
          card.closeCard();
        }
      }
      break;
    case DesktopEvent::Kind::leftMouseUp: {
      if (downOnOwnPanel_ || (screenshotToolActive_ && screenshotToolActive_())) break;
      const double d = std::hypot(p.x - downPoint_.x, p.y - downPoint_.y);
      if (!selectionTranslateOn() || !(d > 6 || event.clickCount >= 2)) break;
      const bool notText = SelectionRules::cursorIsClearlyNotText(event.cursorName);
      const uint64_t token = ++checkToken_;
      platform::mainQueue().asyncAfter(0.25, [weak, p, notText, token] {
        auto self = weak.lock();
        if (!self || self->checkToken_ != token) return;
        self->cursorNotText_ = notText;
        self->checkSelection(p, false);
      });
      break;
    }
    case DesktopEvent::Kind::keyDown: {
      // The program's own synthetic keys reach this watcher too (XTest): they leave the bar,
      // which stays when its copy brings nothing.
      if (now() > ownKeysUntil_ && env_.bar->visible()) env_.bar->orderOut();
      if (now() > ownKeysUntil_) pastedSwap_.reset();
      if (event.keysym == DesktopEvent::keyEscape && now() > ownKeysUntil_ &&
          !ScreenshotFeatures::shared().escapeBelongsToAnotherTool() &&
          TranslateCardFlows::shared().cardVisible()) {
        TranslateCardFlows::shared().closeCard();
      }
      if (event.keysym == DesktopEvent::keyEscape) ScreenshotFeatures::shared().desktopEscape();
      const uint32_t chord = event.modifiers & kChordModifiers;
      if (event.keysym == DesktopEvent::keyC && (chord & DesktopEvent::control) &&
          now() - ownCopyAt_ < 0.6) {
        break;  // the program's own copy
      }
      const uint64_t token = ++keySelectToken_;
      if (event.keysym == DesktopEvent::keyA && chord == DesktopEvent::control &&
          selectionTranslateOn()) {
        keyPrimaryCount_ = env_.primaryChangeCount();
        platform::mainQueue().asyncAfter(0.35, [weak, token, p] {
          auto self = weak.lock();
          if (!self || self->keySelectToken_ != token) return;
          self->checkSelection(p, true);
        });
      }
      break;
    }
  }
}

void QuickTranslate::requestSelectionPermissionIfNeeded() {
  if (!selectionTranslateOn() || permissionNoted_) return;
  permissionNoted_ = true;
  auto& settings = MacSettings::shared().d();
  if (settings.boolean("selectionTranslatePrompted")) return;
  static_cast<void>(settings.setBool("selectionTranslatePrompted", true));
  // The desktop has no permission to grant: the accessibility bus is there or not. Without it
  // the PRIMARY selection still gives the text, but not whether the field is editable.
  macLog().info("选中翻译：没有辅助功能总线（AT-SPI），只能读 PRIMARY 选区");
}

void QuickTranslate::checkSelection(platform::Point p, bool fromKeyboard) {
  const auto front = ClientKeys::shared().frontmost();
  if (!front || front->pid == env_.ownPid) return;

  Check check{.point = p, .fromKeyboard = fromKeyboard, .token = ++checkToken_, .front = *front};
  check.primaryCountBefore = fromKeyboard ? keyPrimaryCount_ : downPrimaryCount_;
  const auto ime = TorvikInputController::selectionInInput(p.y);

  auto answer = SelectionRules::Editability::maybe;
  std::optional<std::string> selected;
  std::optional<platform::Rect> frame;
  std::optional<platform::Rect> bounds;
  bool focused = false;
  const auto selection = env_.focusedSelection(SelectionRules::kMaxCharacters * 4);
  if (!selection && selection.error() == platform::FocusInspector::Failure::notTrusted) {
    requestSelectionPermissionIfNeeded();
  }
  if (selection) {
    focused = true;
    check.role = selection->role;
    // A password field, and the program's own windows, are never read.
    if (check.role == "secureText") return;
    if (selection->pid && *selection->pid == env_.ownPid) return;
    if (env_.sensitiveField()) return;
    // More than the bar takes: no other reading (nor a copy) would bring a shorter text.
    if (selection->tooLong) {
      macLog().info("选中：辅助功能说选中的文字太长，不出小条（{}）", Public(front->program));
      return;
    }
    selected = selection->selectedText;
    if (selection->frame) frame = env_.toDesktop(*selection->frame);
    if (selection->selectionBounds) bounds = env_.toDesktop(*selection->selectionBounds);
    const auto judged = SelectionRules::judgeEditability(check.role, selection->editable, selected);
    answer = judged.answer;
  }
  check.editable = ime.answer == true || answer == SelectionRules::Editability::yes ||
                   (!ime.answer && answer == SelectionRules::Editability::maybe);
  macLog().info("选中翻译 可替换={} 输入法：{} 辅助功能：{}（{}）{}", Public(check.editable),
                Public(ime.note), Public(SelectionRules::logWord(answer)),
                Public(!focused             ? "没有焦点元素"
                       : check.role.empty() ? "未知焦点"
                                            : check.role),
                Public(front->program));
  if (fromKeyboard) {
    const auto screens = env_.screens();
    check.above = SelectionRules::keyboardSelectionSpot(
        frame, bounds, TorvikInputController::activeCaretRect(), screens);
    if (!check.above) check.above = platform::Rect{{p.x + 8, p.y - 4}, {1, 1}};
  }
  if (selected && !text::trimWhitespaceAndNewlines(*selected).empty()) {
    macLog().info("选中：辅助功能读到 {} 个字", Public(text::characterCount(*selected)));
    showBar(*selected, p, check.editable, front->program, front->pid, check.above);
    return;
  }
  readSelection(check);
}

void QuickTranslate::readSelection(const Check& check) {
  // Every toolkit makes a new selection the PRIMARY selection's content: when this gesture
  // changed its owner, its text is the selection (read off the main thread: an owner may never
  // answer).
  if (env_.primaryChangeCount() == check.primaryCountBefore) return showUnreadable(check);
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  env_.readPrimary([weak, check](Environment::PrimaryText read) {
    auto self = weak.lock();
    if (!self || self->checkToken_ != check.token) return;
    if (read.tooLong) {
      macLog().info("选中：PRIMARY 里的文字太长，不出小条（{}）", Public(check.front.program));
      return;
    }
    const auto& text = read.text;
    if (text && !text::trimWhitespaceAndNewlines(*text).empty()) {
      macLog().info("选中：PRIMARY 读到 {} 个字", Public(text::characterCount(*text)));
      self->showBar(*text, check.point, check.editable, check.front.program, check.front.pid,
                    check.above);
      return;
    }
    self->showUnreadable(check);
  });
}

void QuickTranslate::showUnreadable(const Check& check) {
  if (SelectionRules::isFileManager(check.front.program)) return;
  // A copy would interrupt the program in a terminal; its selection is read as PRIMARY or not
  // at all.
  if (isTerminal(check.front, check.role)) {
    macLog().info("选中：读不到选中的文字，前台是终端，不出小条（{}）",
                  Public(check.front.program));
    return;
  }
  if (check.fromKeyboard) {
    if (SelectionRules::isNonTextRole(check.role)) return;
  } else {
    const char* reason = nullptr;
    if (env_.dragChangeCount() != downDragCount_) {
      reason = "拖的是文件或图片";
    } else if (cursorNotText_) {
      reason = "鼠标不是文字光标";
    }
    if (reason) {
      macLog().info("选中：读不到选中的文字，{}，不出小条（{}）", Public(reason),
                    Public(check.front.program));
      return;
    }
  }
  showBar(std::nullopt, check.point, check.editable, check.front.program, check.front.pid,
          check.above);
}

}  // namespace torvik
