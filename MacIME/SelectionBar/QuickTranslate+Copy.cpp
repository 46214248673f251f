#include <utility>

#include "Foundation/Dispatch.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;

bool QuickTranslate::acceptCopied(const std::optional<std::string>& text,
                                  const std::function<void(const std::string&)>& action) {
  if (!text) return false;
  auto trimmed = SelectionRules::copiedText(*text);
  if (!trimmed) return false;
  selection_.pending = false;
  selection_.text = *trimmed;
  lastSelection_ = *trimmed;
  lastSelectionAt_ = now();
  macLog().info("选中取字：点了小条才复制，取到 {} 个字", Public(text::characterCount(*trimmed)));
  action(*trimmed);
  return true;
}

void QuickTranslate::withSelection(std::function<void(const std::string&)> action) {
  if (!selection_.pending) {
    action(selection_.text);
    return;
  }
  std::optional<int32_t> pid;
  if (const auto front = ClientKeys::shared().frontmost()) pid = front->pid;
  ownKeysUntil_ = now() + 1.5;
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  copySelection(std::nullopt, [weak, pid, action = std::move(action)](auto text) {
    auto self = weak.lock();
    if (!self || self->acceptCopied(text, action)) return;
    if (!pid) return;
    // Once more, aimed at the process noted at the press.
    self->copySelection(pid, [weak, action](auto again) {
      auto self = weak.lock();
      if (self && !self->acceptCopied(again, action)) {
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
