#include <algorithm>
#include <cmath>

#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/SeamSlot.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

namespace controller_detail {
std::optional<std::vector<std::string>>& appendOnlyApps();
}  // namespace controller_detail

ClientKeys& ClientKeys::shared() { return *seam::slot<ClientKeys>(); }
void ClientKeys::setShared(std::shared_ptr<ClientKeys> keys) { seam::install(std::move(keys)); }

SelectionSwaps& SelectionSwaps::shared() { return *seam::slot<SelectionSwaps>(); }
void SelectionSwaps::setShared(std::shared_ptr<SelectionSwaps> swaps) {
  seam::install(std::move(swaps));
}

namespace {

using platform::Public;
using Key = ClientKeys::Key;

constexpr std::string_view kAppendOnlyKey = "appendOnlyApps";
constexpr double kRecheckDelay = 0.08;
constexpr int kRewriteChecks = 40;
constexpr double kRewriteCheckInterval = 0.02;
constexpr int kPasteChecks = 60;
constexpr double kPasteCheckInterval = 0.03;
constexpr double kRestoreDelay = 0.4;
constexpr int64_t kBackspaceBurst = 40;
constexpr double kBackspaceBurstGap = 0.015;
constexpr double kBackspaceSettle = 0.03;
constexpr int kBackspaceChecks = 150;
constexpr int kBackspaceResends = 4;
constexpr int64_t kRewriteLimit = 4000;

int64_t utf16Length(std::string_view text) { return static_cast<int64_t>(text::utf16Length(text)); }
int64_t characterCount(std::string_view text) {
  return static_cast<int64_t>(text::characterCount(text));
}

bool holdsLineBreak(std::string_view text) {
  for (char32_t c : text::scalars(text)) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  }
  return false;
}

enum class Verdict { replaced, appended, unknown };

// Whether the client honoured the replacement range: the caret right after the new text where
// the old one began, or after the old text with the old text still there (appended).
Verdict classify(imk::TextClient& client, std::string_view old, imk::TextRange range,
                 int64_t newLength) {
  const imk::TextRange caret = client.selectedRange();
  if (caret.isNotFound()) return Verdict::unknown;
  if (caret.location == range.location + newLength) return Verdict::replaced;
  if (caret.location == range.location + range.length + newLength) {
    const auto there = client.substring(range);
    if (there && *there == old) return Verdict::appended;
  }
  return Verdict::unknown;
}

void rememberAppendOnly(std::string_view bundle) {
  auto& apps = TorvikInputController::appendOnlyApps();
  if (std::ranges::find(apps, bundle) != apps.end()) return;
  auto& stored = *controller_detail::appendOnlyApps();
  stored.emplace_back(bundle);
  static_cast<void>(MacSettings::shared().d().set(std::string(kAppendOnlyKey), stored));
}

// The insert that ends a fallback: at the caret, only while the field is still served.
void insertAtCaret(TorvikInputController& controller, std::string_view text) {
  if (!controller.isActivated() || !controller.client()) return;
  controller.client()->insertText(text, {});
}

// The controller and its client while the field is still served; none once it went away, when a
// scheduled step stops silently.
struct Served {
  std::shared_ptr<TorvikInputController> controller;
  imk::TextClient& client;
};
std::optional<Served> stillServed(const std::weak_ptr<TorvikInputController>& weak) {
  auto controller = weak.lock();
  if (!controller || !controller->isActivated() || !controller->client()) return std::nullopt;
  imk::TextClient& client = *controller->client();
  return Served{std::move(controller), client};
}

void permissionHint(TorvikInputController& controller, std::string_view bundle) {
  macLog().info("替换：{} 不按位置替换，没有辅助功能权限，没法删原文", Public(bundle));
  TorvikInputController::showHint(L("这个软件要给 Zefra 开辅助功能权限，才能替换掉原文"),
                                  controller.cursorRect(), 13, 2.5);
}

}  // namespace

// ---- Replace before the cursor ----------------------------------------------------------------

const std::vector<std::string>& TorvikInputController::appendOnlyApps() {
  auto& apps = controller_detail::appendOnlyApps();
  if (!apps) {
    apps = MacSettings::shared().d().stringArray(kAppendOnlyKey).value_or(std::vector<std::string>{});
  }
  return *apps;
}

void TorvikInputController::replaceBeforeCursor(std::string_view old, imk::TextRange range,
                                                std::string_view text, imk::TextClient& client) {
  const std::string bundle = client.bundleIdentifier();
  const std::string oldText(old), newText(text);
  const int64_t newLength = utf16Length(text);
  auto self = weakSelf();

  // The fallback after a rewrite that could not start or whose select-all did not take:
  // Backspace over `count` characters back to the range's start, then the new text.
  auto backspaceThenInsert = [self, bundle, newText, location = range.location](int64_t count) {
    return [self, bundle, newText, location, count] {
      auto controller = self.lock();
      if (!controller) return;
      controller->backspace(count, bundle, location, [self, newText] {
        if (auto c = self.lock()) insertAtCaret(*c, newText);
      });
    };
  };

  if (std::ranges::find(appendOnlyApps(), bundle) != appendOnlyApps().end()) {
    if (!ClientKeys::shared().canPostKeys()) {
      insertAtCaret(*this, text);
      permissionHint(*this, bundle);
      return;
    }
    auto fallback = backspaceThenInsert(characterCount(old));
    if (!rewriteWholeBox(range.location, text, bundle, client, fallback)) fallback();
    return;
  }

  client.insertText(text, range);

  auto appended = [self, bundle, range, newText, oldText, backspaceThenInsert] {
    auto controller = self.lock();
    if (!controller) return;
    rememberAppendOnly(bundle);
    if (!ClientKeys::shared().canPostKeys()) {
      permissionHint(*controller, bundle);
      return;
    }
    macLog().info("替换：{} 没按位置替换（新文字接在了原文后面），删掉重写", Public(bundle));
    auto fallback = backspaceThenInsert(characterCount(newText) + characterCount(oldText));
    if (!controller->client() ||
        !controller->rewriteWholeBox(range.location, newText, bundle, *controller->client(),
                                     fallback)) {
      fallback();
    }
  };

  switch (classify(client, old, range, newLength)) {
    case Verdict::replaced:
      return;
    case Verdict::appended:
      appended();
      return;
    case Verdict::unknown:
      break;
  }
  platform::mainQueue().asyncAfter(kRecheckDelay, [self, bundle, range, oldText, newLength,
                                                   appended] {
    const auto served = stillServed(self);
    if (!served) return;
    auto& client = served->client;
    switch (classify(client, oldText, range, newLength)) {
      case Verdict::replaced:
        return;
      case Verdict::appended:
        appended();
        return;
      case Verdict::unknown:
        macLog().info("替换：核对不出结果 {} 光标 {} 原文起点 {} 原文 {} 新文字 {}", Public(bundle),
                      Public(client.selectedRange().location), Public(range.location), Public(range.length), Public(newLength));
        return;
    }
  });
}

// ---- Whole-box rewrite --------------------------------------------------------------------------

namespace {

// The shared counters of one rewrite, alive as long as its scheduled steps.
struct Rewrite {
  std::weak_ptr<TorvikInputController> controller;
  int32_t pid = 0;
  int64_t caret = 0;
  std::string before;  // the text before the caret when the rewrite began
  std::string target;  // what the box holds afterwards
  bool multiLine = false;
  std::function<void()> fallback;
  int attempts = 0;
  bool deleted = false;
};

void rewriteCheck(const std::shared_ptr<Rewrite>& rewrite);

void scheduleRewriteCheck(const std::shared_ptr<Rewrite>& rewrite) {
  platform::mainQueue().asyncAfter(kRewriteCheckInterval, [rewrite] { rewriteCheck(rewrite); });
}

struct Paste {
  std::shared_ptr<Rewrite> rewrite;
  SavedClipboard saved;
  int64_t changeCount = 0;
  int attempts = 0;
};

void restoreLater(const std::shared_ptr<Paste>& paste) {
  platform::mainQueue().asyncAfter(kRestoreDelay, [paste] {
    ClientKeys::shared().restorePasteboard(paste->saved, paste->changeCount);
  });
}

void pasteDone(const std::shared_ptr<Paste>& paste) {
  auto controller = paste->rewrite->controller.lock();
  if (!controller || !controller->client()) {
    ClientKeys::shared().restorePasteboard(paste->saved, paste->changeCount);
    return;
  }
  ++paste->attempts;
  const imk::TextRange now = controller->client()->selectedRange();
  const int64_t expected = utf16Length(paste->rewrite->target);
  if (now == imk::TextRange{expected, 0}) {
    macLog().info("替换：整框重写（全选后粘贴 {} 个字）", Public(expected));
  } else if (paste->attempts < kPasteChecks) {
    platform::mainQueue().asyncAfter(kPasteCheckInterval, [paste] { pasteDone(paste); });
    return;
  } else {
    macLog().info("替换：全选粘贴后光标对不上（现在选区 {}+{}，应该在 {}）", Public(now.location), Public(now.length),
                  Public(expected));
  }
  restoreLater(paste);
}

// Writes the whole new text over the selected box through the clipboard, and puts the user's
// clipboard back afterwards unless someone else wrote it meanwhile.
void pasteStep(const std::shared_ptr<Rewrite>& rewrite) {
  auto& keys = ClientKeys::shared();
  auto saved = keys.savePasteboard();
  if (!saved) {
    macLog().info("替换：剪贴板读不全，不粘贴（全选还在）");
    return;
  }
  if (!keys.writeText(rewrite->target)) {
    macLog().info("替换：写不进剪贴板，不粘贴");
    return;
  }
  auto paste = std::make_shared<Paste>(Paste{rewrite, std::move(*saved), keys.changeCount(), 0});
  if (!keys.postKey(Key::paste, rewrite->pid)) {
    keys.restorePasteboard(paste->saved, paste->changeCount);
    return;
  }
  platform::mainQueue().asyncAfter(kPasteCheckInterval, [paste] { pasteDone(paste); });
}

void rewriteCheck(const std::shared_ptr<Rewrite>& rewrite) {
  const auto served = stillServed(rewrite->controller);
  if (!served) return;
  auto& controller = served->controller;
  auto& client = served->client;
  ++rewrite->attempts;
  const imk::TextRange now = client.selectedRange();
  const bool last = rewrite->attempts >= kRewriteChecks;
  if (!rewrite->deleted) {
    if (now == imk::TextRange{0, rewrite->caret}) {
      rewrite->deleted = true;
      rewrite->attempts = 0;
      if (rewrite->multiLine) {
        pasteStep(rewrite);
        return;
      }
      if (!ClientKeys::shared().postKey(Key::backspace, rewrite->pid)) return;
      scheduleRewriteCheck(rewrite);
    } else if (!last) {
      scheduleRewriteCheck(rewrite);
    } else if (now == imk::TextRange{rewrite->caret, 0} &&
               client.substring({0, rewrite->caret}) == rewrite->before) {
      macLog().info("替换：全选没生效，改用退格");
      if (rewrite->fallback) rewrite->fallback();
    } else {
      macLog().info("替换：全选后输入框状态对不上（原来光标在 {}，现在选区 {}+{}），没再动",
                    Public(rewrite->caret), Public(now.location), Public(now.length));
    }
    return;
  }
  const auto first = client.substring({0, 1});
  // A frontend may tell an empty box only as "nothing known": the box reported the whole
  // selection a moment ago, so silence now is the empty box.
  const bool empty = now == imk::TextRange{0, 0} || now.isNotFound();
  if (empty && (!first || first->empty())) {
    macLog().info("替换：整框重写（全选删除后写回 {} 个字）", Public(utf16Length(rewrite->target)));
    insertAtCaret(*controller, rewrite->target);
  } else if (!last) {
    scheduleRewriteCheck(rewrite);
  } else if (now == imk::TextRange{0, rewrite->caret}) {
    macLog().info("替换：全选了但没删掉，直接写在选区上");
    insertAtCaret(*controller, rewrite->target);
  } else {
    macLog().info("替换：删除后输入框状态对不上（原来光标在 {}，现在选区 {}+{}），没再动",
                  Public(rewrite->caret), Public(now.location), Public(now.length));
  }
}

}  // namespace

bool TorvikInputController::rewriteWholeBox(int64_t keep, std::string_view then,
                                            std::string_view bundle, imk::TextClient& client,
                                            std::function<void()> fallback) {
  const imk::TextRange selection = client.selectedRange();
  const int64_t caret = selection.isNotFound() ? 0 : selection.location;
  auto refuse = [&](std::string_view reason) {
    macLog().info("替换：不能整框重写（{}；光标 {}）", Public(reason), Public(caret));
    return false;
  };
  if (selection.isNotFound() || selection.location <= 0 || selection.length != 0) {
    return refuse("没有光标位置");
  }
  if (keep < 0 || keep > caret || caret > kRewriteLimit) return refuse("太长或位置不对");
  const auto before = client.substring({0, caret});
  if (!before || utf16Length(*before) != caret) return refuse("读不全光标前的文字");
  const auto after = client.substring({caret, 1});
  if (after && !after->empty()) return refuse("光标后面还有字");
  if (before->find("\xEF\xBF\xBC") != std::string::npos) return refuse("里面有图片表情之类的附件");
  const auto process = pid(bundle);
  if (!process) return refuse("找不到这个软件的进程");

  auto rewrite = std::make_shared<Rewrite>();
  rewrite->controller = weakSelf();
  rewrite->pid = *process;
  rewrite->caret = caret;
  rewrite->before = *before;
  rewrite->target = before->substr(0, text::byteOffset(*before, static_cast<size_t>(keep)));
  rewrite->target += then;
  rewrite->multiLine = holdsLineBreak(*before) || holdsLineBreak(then);
  rewrite->fallback = std::move(fallback);
  if (!postKey(Key::selectAll, *process)) {
    macLog().info("替换：全选键没发出去，不整框重写");
    return false;
  }
  scheduleRewriteCheck(rewrite);
  return true;
}

// ---- Backspace -------------------------------------------------------------------------------

namespace {

struct Backspaces {
  std::weak_ptr<TorvikInputController> controller;
  int32_t pid = 0;
  int64_t until = 0;
  std::function<void()> then;
  int checks = 0;
  int64_t lastCaret = -1;
  int unchanged = 0;
  int resends = 0;
};

void backspaceCheck(const std::shared_ptr<Backspaces>& run);

// Posts `count` Backspaces in bursts, then checks where the caret went.
void sendBackspaces(const std::shared_ptr<Backspaces>& run, int64_t count) {
  const int64_t burst = std::min(count, kBackspaceBurst);
  for (int64_t i = 0; i < burst; ++i) {
    if (!ClientKeys::shared().postKey(Key::backspace, run->pid)) {
      // The window changed hands: whatever the keys would now hit is not the user's field.
      macLog().info("替换：退格发不出去（窗口换了），停下");
      return;
    }
  }
  if (count > burst) {
    platform::mainQueue().asyncAfter(kBackspaceBurstGap,
                                     [run, rest = count - burst] { sendBackspaces(run, rest); });
    return;
  }
  platform::mainQueue().asyncAfter(kBackspaceSettle, [run] { backspaceCheck(run); });
}

void backspaceCheck(const std::shared_ptr<Backspaces>& run) {
  const auto served = stillServed(run->controller);
  if (!served) return;
  auto& client = served->client;
  ++run->checks;
  const imk::TextRange now = client.selectedRange();
  const int64_t caret = now.location;
  if (caret == run->until) {
    run->then();
    return;
  }
  run->unchanged = caret == run->lastCaret ? run->unchanged + 1 : 0;
  run->lastCaret = caret;
  if (run->unchanged >= 5 && !now.isNotFound() && caret > run->until &&
      run->resends < kBackspaceResends) {
    const auto left = client.substring({run->until, caret - run->until});
    if (left && !left->empty()) {
      ++run->resends;
      run->unchanged = 0;
      const int64_t count = characterCount(*left);
      macLog().info("替换：退格丢了，补发 {} 个（第 {} 次）", Public(count), Public(run->resends));
      sendBackspaces(run, count);
      return;
    }
  }
  if (run->checks < kBackspaceChecks) {
    platform::mainQueue().asyncAfter(kRewriteCheckInterval, [run] { backspaceCheck(run); });
    return;
  }
  macLog().info("替换：退格后光标没退到位（现在 {}，应该 {}）", Public(caret), Public(run->until));
  run->then();
}

}  // namespace

void TorvikInputController::backspace(int64_t count, std::string_view bundle, int64_t until,
                                      std::function<void()> then) {
  const auto process = count > 0 ? pid(bundle) : std::nullopt;
  if (!process) {
    then();
    return;
  }
  macLog().info("替换：发 {} 个退格", Public(count));
  auto run = std::make_shared<Backspaces>();
  run->controller = weakSelf();
  run->pid = *process;
  run->until = until;
  run->then = std::move(then);
  sendBackspaces(run, count);
}

std::optional<int32_t> TorvikInputController::pid(std::string_view bundle) {
  return ClientKeys::shared().pid(bundle);
}

bool TorvikInputController::postKey(ClientKeys::Key key, int32_t pid) {
  return ClientKeys::shared().postKey(key, pid);
}

// ---- Entry points of the selection translation --------------------------------------------------

std::optional<platform::Rect> TorvikInputController::activeCaretRect() {
  auto controller = active();
  if (!controller || !controller->isActivated()) return std::nullopt;
  return controller->reliableCaretRect();
}

TorvikInputController::SelectionInInput TorvikInputController::selectionInInput(double nearY) {
  auto controller = active();
  if (!controller || !controller->isActivated() || !controller->client()) {
    return {false, "焦点不在输入框"};
  }
  const imk::TextRange selection = controller->client()->selectedRange();
  if (!selection.isNotFound() && selection.length > 0) return {true, "输入框里有选区"};
  if (auto caret = controller->reliableCaretRect()) {
    const double middle = caret->origin.y + caret->size.height / 2;
    if (std::abs(middle - nearY) > 160) return {false, "选的地方离输入框光标很远"};
  }
  return {std::nullopt, "输入框报不出选区"};
}

std::optional<bool> TorvikInputController::replaceSelection(
    std::string_view expecting, std::string_view text, std::optional<std::string_view> bundle) {
  auto controller = active();
  if (!controller || !controller->isActivated() || !controller->client()) return std::nullopt;
  auto& client = *controller->client();
  if (bundle && client.bundleIdentifier() != *bundle) return std::nullopt;
  if (auto* s = controller->session(); s && s->isComposing()) return false;
  const imk::TextRange selection = client.selectedRange();
  if (selection.isNotFound() || selection.length < 1) return std::nullopt;
  std::string replacement(text);
  if (const auto selected = client.substring(selection)) {
    const std::string_view trimmed = text::trimWhitespaceAndNewlines(*selected);
    if (trimmed != text::trimWhitespaceAndNewlines(expecting)) return false;
    if (const size_t at = selected->find(trimmed); !trimmed.empty() && at != std::string::npos) {
      replacement = selected->substr(0, at) + std::string(text) + selected->substr(at + trimmed.size());
    }
  }
  client.insertText(replacement, selection);
  controller->typedTail_.clear();
  return true;
}

}  // namespace torvik
