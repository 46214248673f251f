#include "MacIME/ChatReply/ChatReply.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "Foundation/Utf8.h"
#include "IMECore/AI/ChatRoles.h"
#include "IMECore/AI/MyMessages.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/StyleMemory.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/MenuSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

using platform::Public;
using Phase = ReplyModel::Phase;

namespace {

constexpr int64_t kContextUnits = 1500;
constexpr int64_t kFieldTextLimit = 4999;
// Seconds a capture of the chat window with its recognition may take (a 1280x800 window takes
// about one).
constexpr double kCaptureLimit = 10.0;

std::string trimmed(std::string_view text) {
  return std::string(text::trimWhitespaceAndNewlines(text));
}

std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string decimal(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

int64_t milliseconds(double seconds) {
  return seconds > 0 ? static_cast<int64_t>(seconds * 1000) : 0;
}

}  // namespace

std::string_view ChatReply::titleKey(Source source) {
  switch (source) {
    case Source::selection:
      return "选中";
    case Source::clipboard:
      return "剪贴板";
    case Source::context:
      return "输入框";
    case Source::screen:
      return "聊天窗口";
  }
  return {};
}

std::string ChatReply::title(Source source) {
  switch (source) {
    case Source::selection:
      return L("选中");
    case Source::clipboard:
      return L("剪贴板");
    case Source::context:
      return L("输入框");
    case Source::screen:
      return L("聊天窗口");
  }
  return {};
}

ChatReply::ChatReply(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = platform::Clock::system();
  wireModel();
}

ChatReply::~ChatReply() {
  *alive_ = false;
  if (task_) task_->cancel();
}

double ChatReply::monotonicNow() const { return environment_.clock->monotonic(); }

MacAI& ChatReply::ai() const { return environment_.ai ? *environment_.ai : MacAI::shared(); }

TorvikInputController* ChatReply::controller() const {
  auto owner = owner_.lock();
  if (!owner || TorvikInputController::active() != owner) return nullptr;
  return owner.get();
}

imk::TextClient* ChatReply::client() const {
  auto* c = controller();
  return c ? c->client() : nullptr;
}

bool ChatReply::replyPanelVisible() const {
  return environment_.panel ? environment_.panel->visible() : shownHeadless_;
}

void ChatReply::controllerActivated(TorvikInputController& controller) {
  if (!replyPanelVisible()) return;
  std::optional<std::string> bundle;
  if (auto* c = controller.client()) {
    if (auto name = c->bundleIdentifier(); !name.empty()) bundle = std::move(name);
  }
  if (bundle != appBundle_) closeReply();
}

// ---- Sources -----------------------------------------------------------------------------------

ChatReply::SourceText ChatReply::replyText(TorvikInputController* controller, Source source) {
  if (source == Source::clipboard) {
    return {trimmed(environment_.readClipboard ? environment_.readClipboard() : ""), {}};
  }
  imk::TextClient* c = controller ? controller->client() : nullptr;
  if (!c || source == Source::screen) return {};
  const imk::TextRange selected = c->selectedRange();
  if (selected.isNotFound()) return {};
  if (source == Source::selection) {
    if (selected.length <= 0) return {};
    return {trimmed(c->substring(selected).value_or("")), selected};
  }
  const int64_t caret = selected.location;
  if (caret <= 0) return {};
  const int64_t start = caret >= kContextUnits ? caret - kContextUnits : 0;
  const imk::TextRange range{start, caret - start};
  return {trimmed(c->substring(range).value_or("")), range};
}

void ChatReply::loadReplySource() {
  auto read = replyText(controller(), source_);
  conversation_ = std::move(read.text);
  range_ = read.range;
  model_.setConversation(conversation_);
  // The view translates the title itself.
  model_.setSourceTitle(std::string(titleKey(source_)));
}

namespace {

// The field's whole text when it is short enough to read; none otherwise.
std::optional<std::string> fieldText(TorvikInputController* controller) {
  imk::TextClient* c = controller && controller->isActivated() ? controller->client() : nullptr;
  if (!c) return std::nullopt;
  auto all = c->substring({0, kFieldTextLimit + 1});
  if (!all) return std::nullopt;
  const auto length = static_cast<int64_t>(platform::utf8::utf16Length(*all));
  if (length <= 0 || length > kFieldTextLimit) return std::nullopt;
  return all;
}

}  // namespace

// ---- Opening -----------------------------------------------------------------------------------

void ChatReply::openReply(TorvikInputController& controller, std::optional<Source> source,
                          std::optional<platform::Rect> anchor) {
  if (controller.session()) {
    // What is being composed goes into the field as typed, with its learning settled, so the
    // reply finds the field as the user sees it.
    controller.commitRawIfComposing();
    MacEngineWorker::shared().waitUntilIdle();
    if (auto* s = controller.session()) s->endChain(true);
  }
  controller.hideCandidates("打开帮我回复");
  InTextFeatures::shared().hideBubble();
  InTextFeatures::shared().orderOutTranslationPanel();
  // A sentence translation still waiting from the last commit would bring the card back over the
  // panel, on the reply it fills in.
  InTextFeatures::shared().cancelPendingTranslation(controller);
  Analytics::shared()->count(
      {{"reply.open", 1}, {anchor ? "reply.open_bubble" : "reply.open_key", 1}});
  startedAt_ = monotonicNow();
  owner_ = controller.weakSelf();
  appBundle_.reset();
  if (auto* c = controller.client()) {
    if (auto bundle = c->bundleIdentifier(); !bundle.empty()) appBundle_ = std::move(bundle);
  }
  autoFill_.reset();
  autoFillReplaced_.reset();
  model_.setFilledIndex(std::nullopt);
  model_.setShownIndex(0);
  model_.setCollapsed(true);
  rect_ = anchor ? *anchor : controller.cursorRect();

  if (source) {
    source_ = *source;
  } else {
    source_ = Source::clipboard;
    for (Source candidate : {Source::selection, Source::clipboard, Source::context}) {
      if (!replyText(&controller, candidate).text.empty()) {
        source_ = candidate;
        break;
      }
    }
  }
  loadReplySource();

  capture_.reset();
  model_.setContextNeedsPermission(false);
  model_.setContextText("");
  model_.setContextThumbnail(nullptr);
  model_.setContextImage(nullptr);
  model_.setContextExpanded(false);
  const ReplyContextMode mode = MacSettings::shared().replyContextMode();
  model_.setSendImage(mode == ReplyContextMode::image);
  if (mode == ReplyContextMode::off || (source_ != Source::screen && conversation_.empty())) {
    model_.setContextNote(std::nullopt);
    model_.setContextBusy(false);
    requestReplies(0);
    return;
  }
  auto& desktop = DesktopServices::shared();
  if (!desktop.screenCaptureAllowed()) {
    desktop.requestScreenCapture();
    model_.setContextNote(L("开启「屏幕录制」权限后，可参考聊天窗口上下文"));
    model_.setContextBusy(false);
    model_.setContextNeedsPermission(true);
    requestReplies(0);
    return;
  }
  model_.setContextNote(L("正在读取聊天窗口…"));
  model_.setContextBusy(true);
  model_.setItems({});
  model_.setPhase(Phase::loading());
  showReplyPanel();
  ai().warmConnection();
  const int64_t token = ++captureToken_;
  auto done = [this, alive = std::weak_ptr<bool>(alive_), token](CaptureResult result) {
    if (alive.expired() || token != captureToken_ || !replyPanelVisible()) return;
    // Settled: the limit below no longer gives this capture up.
    ++captureToken_;
    captureFinished(std::move(result));
  };
  // A capture or recognition that hangs (a window that never answers, a recogniser stuck on a
  // huge picture) is given up, so the request goes on with the text sources; its late result is
  // dropped by the raised token.
  platform::mainQueue().asyncAfter(
      kCaptureLimit, [this, alive = std::weak_ptr<bool>(alive_), token] {
        if (alive.expired() || token != captureToken_ || !replyPanelVisible()) return;
        ++captureToken_;
        captureFinished(std::unexpected(L("读取太久了")));
      });
  if (environment_.capture) {
    environment_.capture(mode == ReplyContextMode::text, std::move(done));
  } else {
    done(std::unexpected(L("没找到聊天窗口")));
  }
}

void ChatReply::captureFinished(CaptureResult result) {
  if (!result) {
    macLog().error("screen context failed: {}", Public(result.error()));
    model_.setContextNote(L("没读到聊天窗口（%@）", result.error()));
    model_.setContextBusy(false);
    requestReplies(0);
    return;
  }
  macLog().info("帮我回复计时 读取窗口 点击后等了 {}ms：{}",
                Public(milliseconds(monotonicNow() - startedAt_)), Public(result->timings));
  capture_ = std::move(*result);
  model_.setContextText(capture_->text);
  model_.setContextThumbnail(capture_->thumbnail);
  model_.setContextImage(capture_->image);
  updateContextNote();
  requestReplies(0);
}

void ChatReply::updateContextNote() {
  if (!capture_) return;
  const std::string area = capture_->cropped ? L("对话区域") : L("聊天窗口");
  if (model_.sendImage() && capture_->jpeg) {
    model_.setContextNote(L("已把%@截图发给 AI", area));
  } else if (!capture_->recognized) {
    model_.setContextNote(L("正在本地识别%@文字…", area));
    model_.setContextBusy(true);
  } else if (capture_->lines < 1) {
    model_.setContextNote(L("%@里没识别出文字", area));
  } else {
    model_.setContextNote(L("已参考%@（本地识别 %lld 行，只发文字）", area, capture_->lines));
  }
}

// ---- Requests ----------------------------------------------------------------------------------

void ChatReply::requestReplies(int64_t round) {
  ReplyPromptFile::shared().reloadIfChanged();
  StyleMemory::shared().applyToPrompt();
  auto& prompt = ReplyPrompt::state();
  const auto& settings = MacSettings::shared().d();
  prompt.language = unstoredLanguage_.value_or(
      replyLanguageFromRaw(settings.string("replyLanguage").value_or("auto"))
          .value_or(ReplyLanguage::automatic));
  model_.setLanguage(prompt.language);
  if (prompt.speakerStyle || !prompt.speakerSamples.empty()) {
    model_.setStyleNote(L("按你的说话风格写（参考你发过的 %lld 条消息）",
                          static_cast<int64_t>(prompt.speakerSamples.size())));
  } else {
    model_.setStyleNote(std::nullopt);
  }
  round_ = round;
  model_.setItems({});
  model_.setDraft("");
  model_.setFilledIndex(std::nullopt);
  const int64_t rid = ++request_;

  const bool usable = capture_ && (capture_->lines > 0 || capture_->jpeg);
  if ((conversation_.empty() && source_ != Source::screen) ||
      (source_ == Source::screen && !usable)) {
    std::string message;
    if (source_ != Source::screen) {
      message = L("先选中或复制（⌘C）一段对方发来的消息，再按 ⌃⇧R");
    } else if (model_.contextNeedsPermission()) {
      message = L("需要「屏幕录制」权限才能读取聊天窗口");
    } else {
      message = L("没读到聊天窗口，可以复制对方的消息再试");
    }
    model_.setPhase(Phase::message(std::move(message)));
    showReplyPanel();
    return;
  }

  model_.setPhase(Phase::loading());
  model_.setStreaming(true);
  showReplyPanel();
  Analytics::shared()->count(round > 0 ? "reply.more" : "reply.request", 1);
  const double start = monotonicNow();

  MacAI::ReplyRequest request;
  request.conversation = conversation_;
  request.tone = model_.tone();
  request.round = round;
  if (model_.sendImage() && capture_) request.image = capture_->jpeg;
  if (capture_ && capture_->lines > 0) {
    request.screen = capture_->text;
  } else if (!request.image && capture_ && !capture_->layout.empty()) {
    request.screen = ReplyPrompt::screenTranscript(capture_->layout, 90, 2800);
  }
  if (capture_ && !capture_->layout.empty()) {
    const auto mine = MyMessages::shared().recent(appBundle_, 48, 60);
    const auto turns = ChatRoles::turns(capture_->layout, mine, fieldText(controller()));
    const bool confident = ChatRoles::confident(turns);
    if (confident) {
      if (request.screen) request.screen = ChatRoles::transcript(turns, 2400);
      const size_t from = turns.size() > 12 ? turns.size() - 12 : 0;
      request.roles = ChatRoles::transcript(std::span(turns).subspan(from), 900);
      request.lastLine = ChatRoles::lastLine(turns);
      const auto last = ChatRoles::last(turns);
      if (last && last->speaker == ChatSpeaker::me && conversation_.empty()) {
        const std::string suffix = " · " + L("最后一条是你发的，帮你接着说");
        std::string note = model_.contextNote().value_or("");
        if (note.find(suffix) == std::string::npos) model_.setContextNote(note + suffix);
        model_.setContextBusy(false);
      }
    }
    std::string labels;
    for (const auto& turn : turns) {
      if (!labels.empty()) labels += ' ';
      labels += rawValue(turn.speaker);
      if (turn.byMine) labels += '*';
    }
    macLog().info("帮我回复 说话人：{} · {}", Public(labels),
                  Public(confident ? request.lastLine.value_or("") : std::string()));
  }
  const ReplyContextKind kind = MacAI::contextKind(request);
  const char* counter = kind == ReplyContextKind::image  ? "reply.ctx_image"
                        : kind == ReplyContextKind::text ? "reply.ctx_text"
                                                         : "reply.ctx_none";
  const std::string label = kind == ReplyContextKind::image  ? "截图"
                            : kind == ReplyContextKind::text ? "文字"
                                                             : "无上下文";
  Analytics::shared()->count(counter, 1);
  if (task_) task_->cancel();

  // Every callback is fenced by the request number and the panel's visibility.
  auto current = [this, alive = std::weak_ptr<bool>(alive_), rid] {
    return !alive.expired() && rid == request_ && replyPanelVisible();
  };
  MacAI::ReplyHandlers handlers;
  handlers.onPartial = [this, current, start, label](const std::string& text) {
    if (!current()) return;
    if (model_.items().empty() && model_.draft().empty()) {
      macLog().info("帮我回复计时 第一条开始出字 模型 {}ms（{}）",
                    Public(milliseconds(monotonicNow() - start)), Public(label));
    }
    model_.setDraft(text);
    // The panel grows with the draft at most about seven times a second.
    if (monotonicNow() - draftLaidOutAt_ > 0.15) {
      draftLaidOutAt_ = monotonicNow();
      showReplyPanel();
    }
  };
  handlers.onUpdate = [this, current, start, label](const std::vector<ReplySuggestion>& list) {
    if (!current()) return;
    if (model_.items().empty()) {
      const int64_t sinceOpen = milliseconds(monotonicNow() - startedAt_);
      macLog().info("帮我回复计时 第一条回复 模型 {}ms（{}）· 点击到出现 {}ms",
                    Public(milliseconds(monotonicNow() - start)), Public(label),
                    Public(sinceOpen));
      Analytics::shared()->timing("reply.first", sinceOpen);
    }
    appendReplies(list);
  };
  handlers.completion = [this, current, start, label](MacAI::RepliesResult result) {
    if (!current()) return;
    streamEnded(std::move(result), start, label);
  };
  task_ = ai().streamReplies(std::move(request), std::nullopt, std::move(handlers));
}

void ChatReply::streamEnded(MacAI::RepliesResult result, double startedAt,
                            const std::string& kind) {
  model_.setStreaming(false);
  model_.setDraft("");
  macLog().info("帮我回复计时 全部回复 模型 {}ms（{}）· 点击到完成 {}ms",
                Public(milliseconds(monotonicNow() - startedAt)), Public(kind),
                Public(milliseconds(monotonicNow() - startedAt_)));
  if (!result) {
    // Replies already shown stay.
    if (model_.items().empty()) {
      model_.setPhase(Phase::message(L("出错了：%@", result.error().message())));
    }
  } else {
    appendReplies(*result);
    if (model_.items().empty()) {
      model_.setPhase(Phase::message(L("没想出合适的回复，换个语气试试")));
    }
  }
  showReplyPanel();
}

void ChatReply::appendReplies(const std::vector<ReplySuggestion>& replies) {
  const auto& items = model_.items();
  if (items.size() >= replies.size()) return;
  model_.setDraft("");
  std::vector<ReplySuggestion> grown = items;
  for (size_t i = grown.size(); i < replies.size(); ++i) {
    grown.push_back({replies[i].tag, replies[i].text, ""});
  }
  model_.setItems(std::move(grown));
  model_.setPhase(Phase::results());
  if (MacSettings::shared().d().boolean("replyAutoFill") && !model_.filledIndex()) fillReply(0);
  showReplyPanel();
}

// ---- Placement ---------------------------------------------------------------------------------

std::vector<platform::Rect> ChatReply::screenAreas() const {
  if (environment_.screenAreas) return environment_.screenAreas();
  std::vector<platform::Rect> areas;
  for (const auto& screen : platform::screens()) areas.push_back(screen.visibleFrame);
  return areas;
}

void ChatReply::showReplyPanel() {
  placePanel();
  // Once more after the content's layout pass, which may change the panel's size.
  platform::mainQueue().async([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired() && replyPanelVisible()) placePanel();
  });
}

void ChatReply::placePanel() {
  auto* panel = environment_.panel.get();
  if (!panel) {
    shownHeadless_ = true;
    return;
  }
  // The user is dragging it: new content must not pull it back under the pointer's feet.
  if (panel->dragging()) return;
  // A panel the user moved stays where it is while visible.
  const bool keepsItsPlace = panel->userMoved() && panel->visible();
  platform::Rect frame = panel->show(rect_);
  baseOrigin_ = frame.origin;
  if (keepsItsPlace) return;
  const auto offset = MacSettings::shared().d().stringArray("replyPanelOffset");
  if (!offset || offset->size() != 2) return;
  double d[2];
  for (int i = 0; i < 2; ++i) {
    auto value = number((*offset)[i]);
    if (!value) return;
    d[i] = *value;
  }
  frame.origin.x += d[0];
  frame.origin.y += d[1];
  for (const auto& area : screenAreas()) {
    if (frame.minX() >= area.minX() && frame.maxX() <= area.maxX() &&
        frame.minY() >= area.minY() && frame.maxY() <= area.maxY()) {
      panel->moveTo(frame.origin);
      return;
    }
  }
}

void ChatReply::savePanelOffset(const platform::Rect& frame) {
  MacSettings::shared().d().setStringArray(
      "replyPanelOffset", {decimal(frame.origin.x - baseOrigin_.x),
                           decimal(frame.origin.y - baseOrigin_.y)});
}

}  // namespace torvik
