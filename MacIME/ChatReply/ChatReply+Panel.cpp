#include "Foundation/Logger.h"
#include "Foundation/Utf8.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/StyleMemory.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LangDetect.h"
#include "IMECore/Text/Text.h"
#include "InputMethodKit/KeyEvent.h"
#include "MacIME/ChatReply/ChatReply.h"
#include "MacIME/InTextTranslation/ChatApps.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/TraditionalText.h"

namespace torvik {

using platform::Public;
using Phase = ReplyModel::Phase;

namespace {

int64_t utf16Length(std::string_view text) {
  return static_cast<int64_t>(platform::utf8::utf16Length(text));
}

std::string describe(const imk::TextRange& range) {
  if (range.isNotFound()) return "{NSNotFound, " + std::to_string(range.length) + "}";
  return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

// The field's whole text, when the client tells it.
std::optional<std::string> wholeText(imk::TextClient& client) {
  return client.substring({0, std::numeric_limits<int32_t>::max()});
}

}  // namespace

// The one road by which a reply goes into the field; text replacement in the client may take it
// over later.
void ChatReply::replaceInField(TorvikInputController& controller, std::string_view text,
                               imk::TextRange range) {
  if (auto* c = controller.client()) c->insertText(text, range);
  controller.clearTypedTail();
}

void ChatReply::pickReply(int64_t index) {
  const auto& items = model_.items();
  if (index < 0 || index >= static_cast<int64_t>(items.size())) return;
  Analytics::shared()->count("reply.pick", 1);
  if (autoFill_ && (model_.filledIndex() == index || fillReply(index))) {
    closeReply();
    return;
  }
  const std::string text = toTraditionalIfNeeded(items[static_cast<size_t>(index)].text);
  auto* c = controller();
  if (c && c->isActivated() && c->client()) {
    imk::TextRange range;
    if (source_ == Source::context && range_) {
      auto there = c->client()->substring(*range_);
      if (there && text::trimWhitespaceAndNewlines(*there) == conversation_) range = *range_;
    }
    replaceInField(*c, text, range);
    ChatSharedState::shared().sharedLastReply = text;
    closeReply();
    return;
  }
  if (environment_.writeClipboard) {
    environment_.writeClipboard(text);
    ChatSharedState::shared().noteOwnClipboardWrite();
  }
  closeReply();
  TorvikInputController::showHint(L("已复制回复，点输入框按 ⌘V 粘贴"), rect_, 13, 2.5);
}

bool ChatReply::fillReply(int64_t index) {
  auto* c = controller();
  const auto& items = model_.items();
  if (index < 0 || index >= static_cast<int64_t>(items.size()) || !c || !c->isActivated() ||
      !c->client()) {
    macLog().info("帮我回复填入 失败：输入框不可用 activated={}",
                  Public(c && c->isActivated() ? 1 : 0));
    return false;
  }
  imk::TextClient& client = *c->client();
  const std::string text = toTraditionalIfNeeded(items[static_cast<size_t>(index)].text);
  const bool refill = autoFill_.has_value();
  imk::TextRange range;
  if (autoFill_) {
    auto found = locateFilled(autoFill_->text, autoFill_->range, client);
    if (!found) {
      macLog().info("帮我回复填入 找不到上次填的文字，放弃替换 range={}",
                    Public(describe(autoFill_->range)));
      autoFill_.reset();
      model_.setFilledIndex(std::nullopt);
      return false;
    }
    range = *found;
  } else if (source_ == Source::context && range_) {
    auto there = client.substring(*range_);
    if (there && text::trimWhitespaceAndNewlines(*there) == conversation_) {
      range = *range_;
      autoFillReplaced_ = *there;
    }
  }
  // A field whose text the desktop has not reported (a Qt field reports it only once it has
  // changed, so an empty chat box is unknown) still takes the reply at its caret, with no known
  // start; the fill is then found again by its text.
  int64_t start = range.isNotFound() ? client.selectedRange().location : range.location;
  replaceInField(*c, text, range);
  const int64_t length = utf16Length(text);
  const imk::TextRange after = client.selectedRange();
  if (!after.isNotFound() && after.location >= length) start = after.location - length;
  ChatSharedState::shared().sharedLastReply = text;
  Analytics::shared()->count(refill ? "reply.switch" : "reply.fill", 1);
  autoFill_ = Fill{{start, length}, text};
  model_.setFilledIndex(index);
  macLog().info("帮我回复填入 第{}条 替换={} 插入后={}", Public(index + 1),
                Public(describe(range)), Public(describe(autoFill_->range)));
  return true;
}

std::optional<imk::TextRange> ChatReply::locateFilled(std::string_view text, imk::TextRange range,
                                                      imk::TextClient& client) {
  const auto there = client.substring(range);
  if (there == text) return range;
  const int64_t length = utf16Length(text);
  const imk::TextRange caret = client.selectedRange();
  if (!caret.isNotFound() && caret.location >= length) {
    const imk::TextRange before{caret.location - length, length};
    if (client.substring(before) == text) return before;
  }
  if (auto all = wholeText(client); all && !all->empty()) {
    const size_t at = all->rfind(text);
    if (at == std::string::npos) return std::nullopt;
    return imk::TextRange{static_cast<int64_t>(platform::utf8::utf16OffsetOfByte(*all, at)),
                          length};
  }
  // A field that still answers nothing keeps a fill where it was put, unless it never said where.
  if (!there && !range.isNotFound()) return range;
  return std::nullopt;
}

void ChatReply::cancelReply() {
  auto* c = controller();
  if (autoFill_ && c && c->isActivated() && c->client()) {
    if (auto found = locateFilled(autoFill_->text, autoFill_->range, *c->client())) {
      replaceInField(*c, autoFillReplaced_.value_or(""), *found);
    }
  }
  Analytics::shared()->count("reply.cancel", 1);
  autoFill_.reset();
  closeReply();
}

void ChatReply::closeReply() {
  ++request_;
  ++captureToken_;
  // The enlarged chat screenshot belongs to the panel: it does not outlive it.
  if (environment_.zoomImage) environment_.zoomImage(nullptr);
  if (task_) {
    task_->cancel();
    task_.reset();
  }
  model_.setStreaming(false);
  if (environment_.panel) {
    environment_.panel->hide();
  } else {
    shownHeadless_ = false;
  }
}

void ChatReply::cycleReplySource() {
  size_t k = 0;
  while (kAllSources[k] != source_) ++k;
  std::optional<Source> chosen;
  for (size_t step : {1, 2, 3, 0}) {
    const Source candidate = kAllSources[(k + step) % 4];
    const bool qualifies = candidate == Source::screen
                               ? capture_.has_value()
                               : !replyText(controller(), candidate).text.empty();
    if (qualifies) {
      chosen = candidate;
      break;
    }
  }
  source_ = chosen.value_or(kAllSources[(k + 1) % 4]);
  loadReplySource();
  requestReplies(0);
}

void ChatReply::setSendImage(bool on) {
  MacSettings::shared().d().setInteger(
      "replyContextMode",
      static_cast<int64_t>(on ? ReplyContextMode::image : ReplyContextMode::text));
  model_.setSendImage(on);
  updateContextNote();
  if (!capture_) return;
  if (on || capture_->recognized) {
    requestReplies(0);
    return;
  }
  model_.setItems({});
  model_.setPhase(Phase::loading());
  showReplyPanel();
  const int64_t token = captureToken_;
  auto done = [this, alive = std::weak_ptr<bool>(alive_), token](ReplyCapture recognized) {
    if (alive.expired() || token != captureToken_ || !replyPanelVisible()) return;
    capture_ = std::move(recognized);
    model_.setContextText(capture_->text);
    updateContextNote();
    requestReplies(0);
  };
  if (environment_.recognizeLater) {
    environment_.recognizeLater(*capture_, std::move(done));
  } else {
    ReplyCapture same = *capture_;
    same.recognized = true;
    done(std::move(same));
  }
}

void ChatReply::stepReply(int64_t step) {
  const auto count = static_cast<int64_t>(model_.items().size());
  if (model_.phase().kind() != Phase::Kind::results || count == 0) return;
  const int64_t current = model_.filledIndex().value_or(model_.shownIndex());
  const int64_t next = ((current + step) % count + count) % count;
  fillReply(next);
  model_.setShownIndex(next);
  showReplyPanel();
}

bool ChatReply::handleReplyKey(TorvikInputController&, uint16_t keyCode, std::string_view chars,
                               uint64_t flags) {
  using namespace imk;
  if (flags & (ModifierFlag::control | ModifierFlag::option | ModifierFlag::command)) {
    closeReply();
    return false;
  }
  if (keyCode == KeyCode::tab) {
    model_.setTone(next(model_.tone()));
    Analytics::shared()->count("reply.tone", 1);
    requestReplies(0);
    return true;
  }
  if (keyCode == KeyCode::escape) {
    cancelReply();
    return true;
  }
  if (chars == "=") {
    requestReplies(round_ + 1);
    return true;
  }
  if (chars.size() == 1 && chars[0] >= '1' && chars[0] <= '9') {
    const int64_t n = chars[0] - '0';
    if (model_.phase().kind() == Phase::Kind::results &&
        n <= static_cast<int64_t>(model_.items().size())) {
      if (model_.collapsed() && model_.filledIndex()) {
        stepReply((n - 1) - *model_.filledIndex());
      } else {
        pickReply(n - 1);
      }
    }
    return true;
  }
  closeReply();
  return false;
}

// ---- The model's callbacks ---------------------------------------------------------------------

void ChatReply::wireModel() {
  // Each control acts for the field the panel serves, as long as it is the active one.
  auto alive = std::weak_ptr<bool>(alive_);
  auto guard = [alive](auto action) {
    return [alive, action](auto&&... arguments) {
      if (!alive.expired()) action(std::forward<decltype(arguments)>(arguments)...);
    };
  };
  model_.onPick = guard([this](int64_t index) { pickReply(index); });
  model_.onTone = guard([this](ReplyTone tone) {
    if (!controller()) return;
    model_.setTone(tone);
    Analytics::shared()->count("reply.tone", 1);
    requestReplies(0);
  });
  model_.onMore = guard([this] {
    if (controller()) requestReplies(round_ + 1);
  });
  model_.onSource = guard([this] {
    if (controller()) cycleReplySource();
  });
  model_.onSpeak = [](const std::string& text) {
    if (text.empty()) return;
    const auto language = LangDetect::dominant(text);
    SpeechAndTranslation::shared().speak(text, language ? language->rawValue() : "en", false, 1);
  };
  model_.onClose = guard([this] { closeReply(); });
  model_.onOpenSettings = [] { DesktopServices::shared().requestScreenCapture(); };
  model_.onToggleExpanded = guard([this] {
    if (!controller()) return;
    model_.setContextExpanded(!model_.contextExpanded());
    showReplyPanel();
  });
  model_.onZoomImage = guard([this] {
    if (!model_.contextImage()) {
      macLog().info("放大截图：没有图");
      return;
    }
    if (environment_.zoomImage) environment_.zoomImage(model_.contextImage());
  });
  model_.onSetSendImage = guard([this](bool on) {
    if (controller()) setSendImage(on);
  });
  model_.onOpenStyle = guard([this] { openStyleFile(); });
  model_.onCollapse = guard([this](bool collapse) {
    model_.setCollapsed(collapse);
    if (controller()) showReplyPanel();
  });
  model_.onStep = guard([this](int64_t step) {
    if (controller()) stepReply(step);
  });
  model_.onDrag = guard([this] {
    if (environment_.panel) environment_.panel->drag();
  });
  model_.onDragEnd = guard([this] {
    if (environment_.panel) savePanelOffset(environment_.panel->dragEnded());
  });
  model_.onLanguage = guard([this](ReplyLanguage language) {
    if (MacSettings::shared().setReplyLanguage(rawValue(language))) {
      unstoredLanguage_.reset();
    } else {
      unstoredLanguage_ = language;
    }
    if (controller()) requestReplies(0);
  });
}

// ---- The style notes ---------------------------------------------------------------------------

void ChatReply::openStyleFile() {
  auto& files = ReplyUserFiles::shared();
  auto exists = [&files] {
    std::error_code error;
    const auto file = files.styleFile();
    return !file.empty() && std::filesystem::exists(file, error);
  };
  if (exists()) {
    DesktopServices::shared().openWithDefaultApplication(files.styleFile());
    return;
  }
  const platform::Rect at = environment_.pointer ? environment_.pointer() : platform::Rect{};
  TorvikInputController::showHint(L("正在根据你的输入记录总结说话风格…"), at, 13, 2);
  files.analyzeStyle([exists, at](std::string message) {
    if (exists()) {
      DesktopServices::shared().openWithDefaultApplication(ReplyUserFiles::shared().styleFile());
    } else {
      TorvikInputController::showHint(message, at, 13, 3);
    }
  });
}

// ---- Sent messages -----------------------------------------------------------------------------

void ChatReply::recordSentMessage(TorvikInputController& controller) {
  auto& shared = ChatSharedState::shared();
  auto* client = controller.client();
  const std::string bundle = client ? client->bundleIdentifier() : std::string();
  if (MacSettings::shared().d().boolean("rememberMyMessages") && !bundle.empty() &&
      ChatApps::isChatApp(bundle, MacSettings::shared().d())) {
    std::string sent;
    if (auto all = wholeText(*client)) {
      const int64_t length = utf16Length(*all);
      if (length >= 1 && length <= 2000) sent = *all;
    }
    sent = std::string(text::trimWhitespaceAndNewlines(sent));
    if (sent.empty()) sent = std::string(text::trimWhitespaceAndNewlines(controller.draft()));
    if (!sent.empty()) {
      const bool fromAI = shared.sharedLastReply && !shared.sharedLastReply->empty() &&
                          sent.find(*shared.sharedLastReply) != std::string::npos;
      MyMessages::shared().append(sent, bundle, fromAI);
      if (fromAI) {
        shared.sharedLastReply.reset();
      } else {
        StyleMemory::shared().noteNewMessage();
      }
    }
  }
  controller.clearDraft();
}

void ChatReply::noteMessageSent(std::string_view bundle) {
  auto& shared = ChatSharedState::shared();
  shared.copyPending.reset();
  if (!bundle.empty()) {
    if (auto found = shared.draftAt.find(bundle); found != shared.draftAt.end()) {
      shared.draftAt.erase(found);
    }
  }
}

}  // namespace torvik
