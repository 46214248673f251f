#include <utility>

#include "Events/X11SyntheticKeys.h"
#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;

namespace {

constexpr int64_t kMaxInPlaceCharacters = 3000;
constexpr double kMaxSelectionAge = 120;
constexpr int64_t kMaxSwapCharacters = 800;
constexpr double kMaxSwapAge = 600;
constexpr double kRestoreDelay = 0.4;
// Each synthetic key makes a round trip through the input-method framework before the
// application sees it: about 7 ms under load, so the wait before the re-selection is looked at
// allows 12 ms per key.
constexpr double kSecondsPerKey = 0.012;

std::string trimmed(std::string_view text) {
  return std::string(text::trimWhitespaceAndNewlines(text));
}

// Whether process `pid`, known as `program`, is the program the input controller names `bundle`
// (the frontend's program name may be a script's name where the process is its interpreter's).
bool isProgram(std::optional<int32_t> pid, std::string_view program, std::string_view bundle) {
  return program == bundle || (pid && platform::processRuns(*pid, bundle));
}

// The application in front when it runs `bundle`.
std::optional<ClientKeys::Frontmost> frontmostRunning(std::string_view bundle) {
  auto front = ClientKeys::shared().frontmost();
  if (!front || !isProgram(front->pid, front->program, bundle)) return std::nullopt;
  return front;
}

}  // namespace

void QuickTranslate::forgetSelection() {
  env_.bar->orderOut();
  selection_.text.clear();
  selection_.pending = false;
  lastSelection_.clear();
}

bool QuickTranslate::pasteInPlace(const std::string& text, int32_t pid) {
  auto& keys = ClientKeys::shared();
  const auto saved = keys.savePasteboard();
  // A clipboard whose owner does not answer cannot be put back: nothing is pasted over it.
  if (!saved || !keys.writeText(text)) return false;
  const int64_t written = keys.changeCount();
  ownKeysUntil_ = now() + 1.0;
  if (!keys.postKey(ClientKeys::Key::paste, pid)) {
    keys.restorePasteboard(*saved, written);
    return false;
  }
  platform::mainQueue().asyncAfter(kRestoreDelay, [saved = *saved, written] {
    ClientKeys::shared().restorePasteboard(saved, written);
  });
  return true;
}

void QuickTranslate::confirmSelection(std::string expected, int32_t pid,
                                      std::function<void(bool)> done) {
  if (env_.focusedSelection) {
    const auto read = env_.focusedSelection(kMaxInPlaceCharacters);
    if (read && read->selectedText && read->pid == pid) {
      // Fields hand back the same text with their own spacing and quotes.
      const bool matches = SelectionRules::sameText(*read->selectedText, expected);
      if (!matches) macLog().info("选中替换放弃：现在选中的和刚才记下的不一样");
      done(matches);
      return;
    }
  }
  ownKeysUntil_ = now() + 1.5;
  copySelection(pid, [expected = std::move(expected), done = std::move(done)](auto copied) {
    const bool matches = copied && SelectionRules::sameText(*copied, expected);
    if (!matches) macLog().info("选中替换放弃：复制出来的和刚才记下的不一样");
    done(matches);
  });
}

bool QuickTranslate::translateRecordedSelectionInPlace(std::optional<std::string_view> bundle) {
  if (!bundle || !ClientKeys::shared().canPostKeys()) return false;
  if (!selection_.bundle || !isProgram(selection_.pid, *selection_.bundle, *bundle)) return false;
  // A file manager's selection is files: a tap there is not for this.
  if (SelectionRules::isFileManager(*bundle)) return false;
  if (!selection_.pending && selection_.text.empty()) return false;
  if (text::characterCount(selection_.text) > kMaxInPlaceCharacters) return false;
  if (now() - lastSelectionAt_ >= kMaxSelectionAge) return false;
  if (inPlaceBusy_) return true;

  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  const std::string program(*bundle);
  inPlaceBusy_ = true;
  env_.bar->orderOut();
  if (selection_.pending) {
    withSelection([weak, program](const std::string& copied) {
      auto self = weak.lock();
      if (!self) return;
      self->inPlaceBusy_ = false;
      if (text::characterCount(copied) <= kMaxInPlaceCharacters) {
        self->translateRecordedSelectionInPlace(program);
      }
    });
    // An application that copies nothing leaves the selection pending: the next tap may try.
    platform::mainQueue().asyncAfter(1.5, [weak] {
      auto self = weak.lock();
      if (self && self->selection_.pending) self->inPlaceBusy_ = false;
    });
    return true;
  }
  const std::string text = selection_.text;
  QuickTranslator::shared().translate(text, [weak, program, text](auto translation) {
    if (auto self = weak.lock()) self->translatedInPlace(program, text, std::move(translation));
  });
  return true;
}

void QuickTranslate::translatedInPlace(const std::string& bundle, const std::string& text,
                                       std::optional<std::string> translation) {
  if (!translation) {
    inPlaceBusy_ = false;
    macLog().info("单按⌘翻译选中（粘贴）翻译失败");
    return;
  }
  const std::string t = trimmed(*translation);
  const auto front = frontmostRunning(bundle);
  if (t.empty() || !front) {
    inPlaceBusy_ = false;
    return;
  }
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  const int32_t pid = front->pid;
  confirmSelection(text, pid, [weak, bundle, text, t, pid](bool matches) {
    auto self = weak.lock();
    if (!self) return;
    self->inPlaceBusy_ = false;
    const auto front = frontmostRunning(bundle);
    if (!matches || !front || front->pid != pid) return;
    // Nothing pasted: the selection stays as it was, recorded for the next tap.
    if (!self->pasteInPlace(t, pid)) {
      macLog().info("单按⌘翻译选中（粘贴）放弃：剪贴板用不了，没有粘贴，{}", Public(bundle));
      return;
    }
    self->lastSelection_.clear();
    self->selection_.text.clear();
    self->pastedSwap_ = PastedSwap{.bundle = bundle,
                                   .pid = pid,
                                   .shown = t,
                                   .other = text,
                                   .showingTranslated = true,
                                   .at = self->now()};
    Analytics::shared()->count("tr.sel_replace", 1);
    macLog().info("单按⌘翻译选中（粘贴）已替换，{}", Public(bundle));
  });
}

bool QuickTranslate::togglePastedSwap(std::optional<std::string_view> bundle) {
  if (!bundle || !ClientKeys::shared().canPostKeys()) return false;
  if (!pastedSwap_ || !isProgram(pastedSwap_->pid, pastedSwap_->bundle, *bundle) ||
      now() - pastedSwap_->at >= kMaxSwapAge) {
    return false;
  }
  const auto front = frontmostRunning(*bundle);
  if (!front) return false;
  if (inPlaceBusy_) return true;
  const int64_t n = text::characterCount(pastedSwap_->shown);
  if (n == 0 || n > kMaxSwapCharacters) return false;

  inPlaceBusy_ = true;
  const PastedSwap swap = *pastedSwap_;
  ownKeysUntil_ = now() + 2 + kSecondsPerKey * static_cast<double>(n);
  // The keys go only to the window of the process that got the paste: postKey checks that its
  // window is still the active one before each press.
  bool posted = true;
  for (int64_t i = 0; i < n && posted; ++i) {
    posted = ClientKeys::shared().postKey(ClientKeys::Key::shiftLeft, swap.pid);
  }
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  const double settle = 0.2 + kSecondsPerKey * static_cast<double>(n);
  platform::mainQueue().asyncAfter(settle, [weak, swap, posted, settle] {
    auto self = weak.lock();
    if (!self) return;
    const auto finish = [weak, swap](bool matches) {
      auto self = weak.lock();
      if (!self) return;
      self->inPlaceBusy_ = false;
      const auto front = frontmostRunning(swap.bundle);
      if (matches && front && front->pid == swap.pid) {
        if (!self->pasteInPlace(swap.other, swap.pid)) {
          // The shown text stays, selected again: the caret goes back to its end, where the next
          // tap finds the swap as it was.
          macLog().info("单按⌘ 切换放弃：剪贴板用不了，没有粘贴，{}", Public(swap.bundle));
          self->ownKeysUntil_ = self->now() + 0.6;
          static_cast<void>(ClientKeys::shared().postKey(ClientKeys::Key::right, swap.pid));
          return;
        }
        self->pastedSwap_ = PastedSwap{.bundle = swap.bundle,
                                       .pid = swap.pid,
                                       .shown = swap.other,
                                       .other = swap.shown,
                                       .showingTranslated = !swap.showingTranslated,
                                       .at = self->now()};
        Analytics::shared()->count("tr.toggle", 1);
        macLog().info("单按⌘ 切回{}（粘贴，{}）", Public(swap.showingTranslated ? "原文" : "译文"),
                      Public(swap.bundle));
        return;
      }
      // The text before the caret is not what was pasted: drop the selection made, forget the swap.
      self->ownKeysUntil_ = self->now() + 0.6;
      static_cast<void>(ClientKeys::shared().postKey(ClientKeys::Key::right, swap.pid));
      self->pastedSwap_.reset();
    };
    if (!posted) {
      finish(false);
      return;
    }
    // Every synthetic key passes through fcitx5 before the application sees it, and on a loaded
    // desktop the presses can take longer than the estimate: the selection is looked at twice
    // more, a settle apart, before the swap is given up.
    self->confirmPastedSwap(swap, settle, 3, finish);
  });
  return true;
}

void QuickTranslate::confirmPastedSwap(PastedSwap swap, double settle, int looks,
                                       std::function<void(bool)> finish) {
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  const std::string shown = swap.shown;
  const int32_t pid = swap.pid;
  confirmSelection(shown, pid, [weak, swap, settle, looks, finish](bool matches) {
    auto self = weak.lock();
    if (!self) return;
    const auto front = frontmostRunning(swap.bundle);
    if (matches || looks <= 1 || !front || front->pid != swap.pid) {
      finish(matches);
      return;
    }
    platform::mainQueue().asyncAfter(settle, [weak, swap, settle, looks, finish] {
      if (auto self = weak.lock()) self->confirmPastedSwap(swap, settle, looks - 1, finish);
    });
  });
}

}  // namespace torvik
