#include "MacIME/SelectionBar/QuickTranslate.h"

#include <utility>

#include "Foundation/Dispatch.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/LangDetect.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/PanelSettings.h"
#include "MacIME/SelectionBar/SelectionRules.h"

namespace torvik {

using platform::Public;
namespace {

std::shared_ptr<QuickTranslate>& slot() {
  static auto* instance = new std::shared_ptr<QuickTranslate>();
  return *instance;
}

void count(std::string_view name) {
  if (const auto& analytics = Analytics::shared()) analytics->count(name, 1);
}

}  // namespace

QuickTranslate::QuickTranslate(Environment environment) : env_(std::move(environment)) {
  if (!env_.clock) env_.clock = platform::Clock::system();
}

QuickTranslate::~QuickTranslate() = default;

std::shared_ptr<QuickTranslate> QuickTranslate::shared() { return slot(); }
void QuickTranslate::setShared(std::shared_ptr<QuickTranslate> controller) {
  slot() = std::move(controller);
}

double QuickTranslate::now() const { return env_.clock->monotonic(); }

void QuickTranslate::showBar(const std::optional<std::string>& text, platform::Point point,
                             bool editable, std::optional<std::string> bundle,
                             std::optional<int32_t> pid,
                             const std::optional<platform::Rect>& above) {
  bool canSpeak = true;
  if (text) {
    auto trimmed = SelectionRules::barText(*text);
    if (!trimmed) return;
    if (!above && *trimmed == lastSelection_ && now() - lastSelectionAt_ < 1.0) return;
    lastSelection_ = *trimmed;
    selection_.text = std::move(*trimmed);
    selection_.pending = false;
    const auto language = LangDetect::dominant(selection_.text);
    canSpeak =
        language && (*language != LangCode::zh || panelLearningPair().learning == LangCode::zh);
  } else {
    if (!above && selection_.pending && env_.bar->visible() && now() - lastSelectionAt_ < 1.0) {
      return;
    }
    lastSelection_.clear();
    selection_.text.clear();
    selection_.pending = true;
  }
  bar_.setCanSpeak(canSpeak);
  lastSelectionAt_ = now();
  selection_.editable = editable;
  selection_.bundle = std::move(bundle);
  selection_.pid = pid;

  const bool preferAbove = above.has_value();
  const platform::Rect anchor = above ? *above : platform::Rect{{point.x + 8, point.y - 4}, {1, 1}};
  selection_.anchor = anchor;
  env_.bar->show(anchor, 6, preferAbove);
  count("sel.show");
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  platform::mainQueue().async([weak, anchor, preferAbove] {
    if (auto self = weak.lock(); self && self->env_.bar->visible()) {
      self->env_.bar->show(anchor, 6, preferAbove);
    }
  });
  const uint64_t token = ++barShowToken_;
  platform::mainQueue().asyncAfter(6.0, [weak, token] {
    if (auto self = weak.lock();
        self && self->barShowToken_ == token && self->env_.bar->visible()) {
      self->env_.bar->orderOut();
    }
  });
}

void QuickTranslate::copyToClipboard(const std::string& text) {
  // ClientKeys marks the write as the program's own for the clipboard watch.
  if (!ClientKeys::shared().writeText(text)) macLog().info("选中：写不进剪贴板");
}

void QuickTranslate::openCard(const std::string& title, TranslateCardMode mode, const char* counter,
                              bool replaceable) {
  const platform::Rect anchor = env_.bar->frame();
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  withSelection([weak, title, mode, counter, replaceable, anchor](const std::string& text) {
    auto self = weak.lock();
    if (!self) return;
    count(counter);
    self->env_.bar->orderOut();
    TranslateCardFlows::shared().showCard({.source = text,
                                           .title = title,
                                           .anchor = anchor,
                                           .mode = mode,
                                           .imageJPEG = std::nullopt,
                                           .replaceable = replaceable,
                                           .bundle = self->selection_.bundle,
                                           .pid = self->selection_.pid});
  });
}

void QuickTranslate::wireBar() {
  if (barWired_) return;
  barWired_ = true;
  std::weak_ptr<QuickTranslate> weak = weak_from_this();
  auto with = [weak](void (*body)(QuickTranslate&)) {
    return [weak, body] {
      if (auto self = weak.lock()) body(*self);
    };
  };
  bar_.onTranslate = with([](QuickTranslate& self) {
    self.openCard(L("选中翻译"), TranslateCardMode::translate, "sel.translate",
                  self.selection_.editable);
  });
  bar_.onReply = with([](QuickTranslate& self) {
    self.openCard(L("帮我回复"), TranslateCardMode::reply, "sel.reply", false);
  });
  bar_.onSummary = with([](QuickTranslate& self) {
    self.openCard(L("总结"), TranslateCardMode::summary, "sel.summary", false);
  });
  bar_.onAsk = with([](QuickTranslate& self) {
    const platform::Rect anchor = self.env_.bar->frame();
    std::optional<int32_t> pid;
    if (const auto front = ClientKeys::shared().frontmost()) pid = front->pid;
    std::weak_ptr<QuickTranslate> weak = self.weak_from_this();
    self.withSelection([weak, anchor, pid](const std::string& text) {
      auto self = weak.lock();
      if (!self) return;
      count("sel.ask");
      self->env_.bar->orderOut();
      TorvikInputController::openAskWindow(text, anchor, pid, "sel");
    });
  });
  bar_.onSpeak = with([](QuickTranslate& self) {
    count("sel.speak");
    self.env_.bar->orderOut();
    self.withSelection([](const std::string& text) {
      Pronouncer::shared().speak(text, LangDetect::dominant(text).value_or(LangCode::en), false, 1);
    });
  });
  bar_.onCopy = with([](QuickTranslate& self) {
    count("sel.copy");
    self.env_.bar->orderOut();
    if (self.selection_.pending) {
      // The application copies its own selection, as the user's Control-C would.
      self.ownCopyAt_ = self.now();
      self.ownKeysUntil_ = self.now() + 0.6;
      if (const auto front = ClientKeys::shared().frontmost()) {
        static_cast<void>(ClientKeys::shared().postKey(ClientKeys::Key::copy, front->pid));
      }
    } else {
      self.copyToClipboard(self.selection_.text);
    }
  });
}

}  // namespace torvik
