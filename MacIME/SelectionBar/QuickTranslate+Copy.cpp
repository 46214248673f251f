#include <utility>
#include <vector>

#include "Foundation/Dispatch.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;

// The copy of a pending selection under way, and the actions that wait for its text.
struct QuickTranslate::SelectionCopy {
  uint64_t barShowToken = 0;
  std::vector<std::function<void(const std::string&)>> actions;
};

bool QuickTranslate::acceptCopied(const std::optional<std::string>& text,
                                  const std::shared_ptr<SelectionCopy>& copy) {
  if (!text) return false;
  auto trimmed = SelectionRules::copiedText(*text);
  if (!trimmed) return false;
  selection_.pending = false;
  selection_.text = *trimmed;
  lastSelection_ = *trimmed;
  lastSelectionAt_ = now();
  macLog().info("选中取字：点了小条才复制，取到 {} 个字", Public(text::characterCount(*trimmed)));
  endCopy(copy);
  for (const auto& action : copy->actions) action(*trimmed);
  return true;
}

void QuickTranslate::endCopy(const std::shared_ptr<SelectionCopy>& copy) {
  if (selectionCopy_ == copy) selectionCopy_.reset();
}

void QuickTranslate::withSelection(std::function<void(const std::string&)> action) {
  if (!selection_.pending) {
    action(selection_.text);
    return;
  }
  // A second press while the selection is being copied out (the two clicks of a double click)
  // waits for that copy: a copy of its own would save the first copy's text as the user's
  // clipboard, take the user's text back as the selection and leave the selection on the
  // clipboard.
  if (selectionCopy_ && selectionCopy_->barShowToken == barShowToken_) {
    selectionCopy_->actions.push_back(std::move(action));
    return;
  }
  auto copy = std::make_shared<SelectionCopy>();
  copy->barShowToken = barShowToken_;
  copy->actions.push_back(std::move(action));
  selectionCopy_ = copy;
  std::optional<int32_t> pid;
  if (const auto front = ClientKeys::shared().frontmost()) pid = front->pid;
  ownKeysUntil_ = now() + 1.5;
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  copySelection(std::nullopt, [weak, pid, copy](auto text) {
    auto self = weak.lock();
    if (!self || self->acceptCopied(text, copy)) return;
    if (!pid) {
      self->endCopy(copy);
      return;
    }
    // Once more, aimed at the process noted at the press.
    self->copySelection(pid, [weak, copy](auto again) {
      auto self = weak.lock();
      if (self && !self->acceptCopied(again, copy)) {
        self->endCopy(copy);
        macLog().info("选中取字：点了小条，但没复制到文字");
      }
    });
  });
}

void QuickTranslate::copySelection(std::optional<int32_t> pid,
                                   std::function<void(std::optional<std::string>)> completion) {
  // Another program's screenshot tool would take Control-C as "copy the shot" and close.
  if (screenshotToolActive_ && screenshotToolActive_()) {
    macLog().info("选中取字：正在截图或刚截完，不模拟 ⌘C");
    platform::mainQueue().async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  auto& keys = ClientKeys::shared();
  const auto front = keys.frontmost();
  const std::optional<int32_t> target = pid     ? pid
                                        : front ? std::optional(front->pid)
                                                : std::nullopt;
  // A clipboard whose owner does not answer cannot be put back: then nothing is copied over it.
  auto saved = keys.savePasteboard();
  if (!target || !saved) {
    platform::mainQueue().async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  const int64_t start = keys.changeCount();
  ownCopyAt_ = now();
  // ClientKeys refuses a copy into a terminal (Control-C would interrupt its program) and into a
  // window that is no longer the process's.
  if (!keys.postKey(ClientKeys::Key::copy, *target)) {
    platform::mainQueue().async([completion = std::move(completion)] { completion(std::nullopt); });
    return;
  }
  auto shared = std::make_shared<const SavedClipboard>(std::move(*saved));
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  platform::mainQueue().asyncAfter(0.12, [weak, start, shared, completion = std::move(completion)] {
    if (auto self = weak.lock()) {
      self->lookAtClipboard(0, start, shared, completion);
    } else {
      completion(std::nullopt);
    }
  });
}

void QuickTranslate::lookAtClipboard(int n, int64_t start,
                                     std::shared_ptr<const SavedClipboard> saved,
                                     std::function<void(std::optional<std::string>)> completion) {
  auto& keys = ClientKeys::shared();
  const int64_t c = keys.changeCount();
  if (c == start) {
    if (n >= 3) return completion(std::nullopt);
    std::weak_ptr<QuickTranslate> weak = weak_from_this();
    platform::mainQueue().asyncAfter(0.08, [weak, n, start, saved, completion] {
      if (auto self = weak.lock()) {
        self->lookAtClipboard(n + 1, start, saved, completion);
      } else {
        completion(std::nullopt);
      }
    });
    return;
  }
  const int64_t writes = c - start;
  const auto copied = keys.peekPasteboard();
  const auto verdict =
      SelectionRules::judgeCopy(copied ? copied->types : std::vector<std::string>{}, writes);
  if (!copied || !verdict.taken) {
    macLog().info("选中取字：剪贴板里是别人刚放进去的东西（{}），不还原",
                  Public(copied ? verdict.reason : std::string("读不出来")));
    return completion(std::nullopt);
  }
  if (writes >= 2) {
    macLog().info("选中取字：这次复制写了 {} 次剪贴板，当成自己复制的", Public(writes));
  }
  keys.markOwnChange();
  std::optional<std::string> text;
  if (copied->text && text::isValidUtf8(*copied->text)) text = copied->text;
  keys.restorePasteboard(*saved, keys.changeCount());
  completion(std::move(text));
}

}  // namespace torvik
