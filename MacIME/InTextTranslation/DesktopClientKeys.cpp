#include "MacIME/InTextTranslation/DesktopClientKeys.h"

#include <cstdlib>

#include "Accessibility/FocusInspector.h"
#include "AppKit/Clipboard.h"
#include "Events/X11SyntheticKeys.h"
#include "Foundation/Logger.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

using platform::Public;

namespace {

// Those of the installed one while it is installed: they go with it.
std::weak_ptr<const platform::X11SelectionWatch>& clipboardChangesSlot() {
  static std::weak_ptr<const platform::X11SelectionWatch> changes;
  return changes;
}

}  // namespace

DesktopClientKeys::DesktopClientKeys(std::unique_ptr<platform::X11SyntheticKeys> keys,
                                     std::unique_ptr<platform::Clipboard> clipboard)
    : keys_(std::move(keys)), clipboard_(std::move(clipboard)) {}
DesktopClientKeys::~DesktopClientKeys() = default;

void DesktopClientKeys::start() {
  if (!std::getenv("DISPLAY")) return;
  auto keys = platform::X11SyntheticKeys::open();
  if (!keys) macLog().error("no XTest on this display: replacements cannot fall back to keys");
  auto clipboard = platform::Clipboard::open();
  if (!clipboard) macLog().error("no XFixes on this display: the clipboard is not pasted through");
  clipboardChangesSlot() = clipboard ? clipboard->changes() : nullptr;
  ClientKeys::setShared(std::make_shared<DesktopClientKeys>(std::move(keys), std::move(clipboard)));
}

std::shared_ptr<const platform::X11SelectionWatch> DesktopClientKeys::clipboardChanges() {
  return clipboardChangesSlot().lock();
}

std::optional<int32_t> DesktopClientKeys::pid(std::string_view program) {
  if (!keys_) return std::nullopt;
  const auto window = keys_->activeWindow();
  if (!window || !window->pid) return std::nullopt;
  // Stricter than "whatever is in front": keys only ever go to the program being served.
  if (!platform::processRuns(*window->pid, program)) {
    macLog().info("替换：前台窗口不是 {} 的进程，不发键", Public(program));
    return std::nullopt;
  }
  return *window->pid;
}

std::optional<ClientKeys::Frontmost> DesktopClientKeys::frontmost() {
  if (!keys_) return std::nullopt;
  const auto window = keys_->activeWindow();
  if (!window || !window->pid) return std::nullopt;
  return Frontmost{.pid = *window->pid,
                   .program = platform::processName(*window->pid),
                   .windowClass = window->className};
}

bool DesktopClientKeys::postKey(Key key, int32_t pid) {
  if (!keys_) return false;
  const auto window = keys_->activeWindow();
  if (!window || window->pid != pid) return false;
  // Arrows and Backspace mean the same in a terminal; the Control shortcuts do not.
  if (key != Key::backspace && key != Key::shiftLeft && key != Key::right) {
    bool terminal = platform::isTerminalWindowClass(window->instance, window->className);
    if (!terminal) {
      const auto field = platform::FocusInspector::shared().focusedField();
      terminal = field && field->role == "terminal";
    }
    if (terminal) {
      macLog().info("替换：前台是终端（{}），不发快捷键", Public(window->className));
      return false;
    }
  }
  switch (key) {
    case Key::selectAll:
      return keys_->post(platform::X11SyntheticKeys::Key::selectAll);
    case Key::paste:
      return keys_->post(platform::X11SyntheticKeys::Key::paste);
    case Key::backspace:
      return keys_->post(platform::X11SyntheticKeys::Key::backspace);
    case Key::copy:
      return keys_->post(platform::X11SyntheticKeys::Key::copy);
    case Key::shiftLeft:
      return keys_->post(platform::X11SyntheticKeys::Key::shiftLeft);
    case Key::right:
      return keys_->post(platform::X11SyntheticKeys::Key::right);
  }
  return false;
}

int64_t DesktopClientKeys::changeCount() { return clipboard_ ? clipboard_->changeCount() : 0; }

std::optional<SavedClipboard> DesktopClientKeys::savePasteboard() {
  if (!clipboard_) return std::nullopt;
  auto targets = clipboard_->save();
  if (!targets) return std::nullopt;
  SavedClipboard saved;
  for (auto& target : *targets)
    saved.targets.push_back({std::move(target.type), std::move(target.data)});
  return saved;
}

void DesktopClientKeys::noteOwnWrite() {
  auto& shared = ChatSharedState::shared();
  shared.changeCount = clipboard_->changeCount();
  shared.ownChangeCount = shared.lastChangeCount = shared.changeCount;
}

std::optional<ClientKeys::ClipboardText> DesktopClientKeys::peekPasteboard() {
  if (!clipboard_) return std::nullopt;
  auto peek = clipboard_->peek();
  if (!peek) return std::nullopt;
  return ClipboardText{.types = std::move(peek->types), .text = std::move(peek->text)};
}

bool DesktopClientKeys::writeText(std::string_view text) {
  if (!clipboard_ || !clipboard_->writeText(text)) return false;
  noteOwnWrite();
  return true;
}

void DesktopClientKeys::restorePasteboard(const SavedClipboard& saved,
                                          std::optional<int64_t> ifStill) {
  if (!clipboard_) return;
  if (ifStill && *ifStill != clipboard_->changeCount()) {
    macLog().info("还原剪贴板：这期间剪贴板又被写过，不还原");
    return;
  }
  std::vector<platform::Clipboard::Target> targets;
  for (const auto& target : saved.targets) targets.push_back({target.type, target.data});
  if (clipboard_->restore(targets)) noteOwnWrite();
}

}  // namespace torvik
