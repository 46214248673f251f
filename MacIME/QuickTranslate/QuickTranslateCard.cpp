#include "MacIME/QuickTranslate/QuickTranslateCard.h"

#include <cstdio>
#include <utility>

#include "Accessibility/FocusInspector.h"
#include "Foundation/Dispatch.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/PromptFiles.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/StyleMemory.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/ReplaceSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

namespace {

using Phase = TranslateCardModel::Phase;
using ReplaceState = TranslateCardModel::ReplaceState;
using Mode = TranslateCardMode;

constexpr size_t kMaxSourceShown = 600;
constexpr size_t kMaxSpokenCharacters = 400;
constexpr int64_t kMaxSummaryCharacters = 6000;
constexpr size_t kMinSummaryTextWithImage = 20;
constexpr double kCopiedSeconds = 1.2;
// A selection replaced from the card is done with: the card goes this long after, time enough to
// see that it worked, and no longer covers the text it replaced.
constexpr double kCloseAfterReplaceSeconds = 0.8;

constexpr std::string_view kReplyExtraSystem =
    "\n这次要回复的是用户选中的一段文字，可能是聊天消息、邮件、评论或通知。先判断它是什么："
    "是邮件就写邮件风格的回复（有称呼和落款，语气得体，每条 150 字以内）；是聊天消息就按上面的"
    "要求写。";

void count(std::string_view name) { Analytics::shared()->count(name, 1); }

std::string trimmed(std::string_view text) {
  return std::string(text::trimWhitespaceAndNewlines(text));
}

}  // namespace

ReplaceState QuickTranslateCard::replaceThroughDesktop(const TranslateCardRequest& selection,
                                                       std::string_view translation) {
  const platform::Logger log("selection");
  const auto report = [&log](ReplaceState state, std::string_view how) {
    const bool ok = state == ReplaceState::done || state == ReplaceState::pasted;
    log.info("选中翻译 替换 {}（{}）", platform::Public(ok ? "成功" : "失败"),
             platform::Public(how));
    return state;
  };
  ClientKeys& keys = ClientKeys::shared();
  if (const auto front = keys.frontmost();
      selection.pid && (!front || front->pid != *selection.pid)) {
    return report(ReplaceState::failed, "已经不在原来的软件里");
  }
  const auto inClient = TorvikInputController::replaceSelection(
      selection.source, translation,
      selection.bundle ? std::optional<std::string_view>(*selection.bundle) : std::nullopt);
  if (inClient) {
    return report(*inClient ? ReplaceState::done : ReplaceState::failed,
                  *inClient ? "输入法" : "选中的内容变了");
  }
  if (const auto written =
          platform::FocusInspector::shared().replaceSelectedText(selection.source, translation)) {
    return report(*written ? ReplaceState::done : ReplaceState::failed,
                  *written ? "辅助功能" : "选中的内容变了");
  }
  if (!selection.pid || !keys.canPostKeys()) return report(ReplaceState::failed, "粘贴");
  const std::optional<SavedClipboard> saved = keys.savePasteboard();
  if (!saved || !keys.writeText(translation)) return report(ReplaceState::failed, "粘贴");
  const int64_t written = keys.changeCount();
  if (!keys.postKey(ClientKeys::Key::paste, *selection.pid)) {
    keys.restorePasteboard(*saved, written);
    return report(ReplaceState::failed, "粘贴");
  }
  // The application reads the clipboard when it handles the key; give it that moment.
  platform::mainQueue().asyncAfter(
      0.4, [saved = *saved, written] { ClientKeys::shared().restorePasteboard(saved, written); });
  return report(ReplaceState::pasted, "粘贴");
}

QuickTranslateCard::QuickTranslateCard(Environment environment,
                                       std::unique_ptr<TranslateCardModel> model,
                                       std::unique_ptr<CardWindow> window)
    : environment_(std::move(environment)),
      model_(std::move(model)),
      window_(std::move(window)),
      self_(std::make_shared<QuickTranslateCard*>(this)) {
  if (!environment_.clock) environment_.clock = platform::Clock::system();
  if (!environment_.writeClipboard) {
    environment_.writeClipboard = [](std::string_view text) {
      return ClientKeys::shared().writeText(text);
    };
  }
  if (!environment_.replace) environment_.replace = replaceThroughDesktop;
  wireCallbacks();
}

QuickTranslateCard::~QuickTranslateCard() { replyTask_.cancel(); }

MacAI& QuickTranslateCard::ai() const {
  return environment_.ai ? *environment_.ai : MacAI::shared();
}

platform::SettingsStore& QuickTranslateCard::settings() const {
  return environment_.settings ? *environment_.settings : MacSettings::shared().d();
}

bool QuickTranslateCard::cardVisible() const { return window_->visible(); }

std::optional<platform::Rect> QuickTranslateCard::cardFrame() const {
  return window_->visible() ? window_->frame() : std::nullopt;
}

bool QuickTranslateCard::current(int64_t rid) const {
  return rid == request_ && window_->visible();
}

void QuickTranslateCard::showAtAnchor() { window_->showBelow(cardAnchor_); }

void QuickTranslateCard::wireCallbacks() {
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  const auto with = [weak](auto action) {
    return [weak, action](auto&&... arguments) {
      if (const auto alive = weak.lock()) action(**alive, arguments...);
    };
  };
  TranslateCardModel& card = *model_;
  card.onClose = with([](QuickTranslateCard& self) { self.closeCard(); });
  card.onCopy = with([](QuickTranslateCard& self) {
    const Phase& phase = self.model_->phase();
    if (phase.kind != Phase::Kind::result) return;
    self.copyText(phase.text);
    count("card.copy");
    self.model_->setCopied(true);
    const std::weak_ptr<QuickTranslateCard*> again = self.self_;
    platform::mainQueue().asyncAfter(kCopiedSeconds, [again] {
      if (const auto alive = again.lock()) (*alive)->model_->setCopied(false);
    });
  });
  card.onReplace = with([](QuickTranslateCard& self) {
    const Phase& phase = self.model_->phase();
    const ReplaceState state = self.model_->replaceState();
    if (phase.kind != Phase::Kind::result ||
        (state != ReplaceState::idle && state != ReplaceState::failed)) {
      return;
    }
    count("sel.replace");
    const ReplaceState reached = self.environment_.replace(self.selection_, phase.text);
    self.environment_.log.info("翻译卡片：替换 {}",
                               platform::Public(reached == ReplaceState::done     ? "已替换"
                                                : reached == ReplaceState::pasted ? "已粘贴"
                                                                                  : "没换成"));
    self.model_->setReplaceState(reached);
    if (reached != ReplaceState::done && reached != ReplaceState::pasted) return;
    const int64_t rid = self.request_;
    const std::weak_ptr<QuickTranslateCard*> again = self.self_;
    platform::mainQueue().asyncAfter(kCloseAfterReplaceSeconds, [again, rid] {
      if (const auto alive = again.lock(); alive && (*alive)->request_ == rid) {
        (*alive)->closeCard();
      }
    });
  });
  card.onSpeak = with([](QuickTranslateCard& self) {
    const Phase& phase = self.model_->phase();
    if (phase.kind != Phase::Kind::result) return;
    if (auto side = self.environment_.translator->learningSide(self.model_->source(), phase.text)) {
      Pronouncer::shared().speak(side->text, side->lang, false, 1);
    }
  });
  card.onWord = with([](QuickTranslateCard& self, const std::string& word,
                        const std::string& sentence) { self.lookupWord(word, sentence); });
  card.onWordSpeak = [](const std::string& word) {
    Pronouncer::shared().speak(word, LangCode::en, false, 1);
  };
  card.onCopyReply = with([](QuickTranslateCard& self, size_t index) {
    const auto& replies = self.model_->replies();
    if (index >= replies.size()) return;
    self.copyText(replies[index].text);
    count("sel.reply_copy");
    self.model_->setCopiedIndex(index);
  });
}

void QuickTranslateCard::copyText(const std::string& text) {
  if (!environment_.writeClipboard(text)) {
    environment_.log.error("the card's text could not be put on the clipboard");
  }
}

void QuickTranslateCard::showCard(TranslateCardRequest request) {
  const int64_t rid = ++request_;
  environment_.log.info("翻译卡片：打开 {}", platform::Public(request.title));
  replyTask_.cancel();
  TranslateCardModel& card = *model_;
  const Mode mode = request.mode;
  card.setTitle(request.title);
  card.setMode(mode);
  card.setCanReplace(request.replaceable && mode == Mode::translate);
  card.setReplaceState(ReplaceState::idle);
  card.setReplies({});
  card.setCopiedIndex(std::nullopt);
  card.setSource(request.source);
  card.setPicked(std::nullopt);
  ++wordRequest_;
  card.setShowSource(!QuickTranslatorService::isMostlyChinese(request.source) &&
                     text::characterCount(request.source) <= kMaxSourceShown);
  if (mode == Mode::translate) environment_.lookup->warmUp();
  card.setCopied(false);
  card.setPhase(Phase::loading(mode == Mode::reply     ? L("正在想回复…")
                               : mode == Mode::summary ? L("正在总结…")
                                                       : L("正在翻译…")));
  cardAnchor_ = request.anchor;
  std::optional<std::string> image = std::move(request.imageJPEG);
  selection_ = std::move(request);
  showAtAnchor();
  if (mode != Mode::translate) card.setShowSource(false);
  switch (mode) {
    case Mode::translate:
      translateFlow(rid);
      break;
    case Mode::extract:
      card.setPhase(card.source().empty() ? Phase::failed(L("截图里没认出文字"))
                                          : Phase::result(card.source()));
      relayoutCard();
      break;
    case Mode::reply:
      startReplies(card.source(), rid);
      break;
    case Mode::summary:
      summaryFlow(rid, std::move(image));
      break;
  }
}

void QuickTranslateCard::showCardMessage(std::string title, const platform::Rect& anchor,
                                         bool failed, std::string message) {
  ++request_;
  ++wordRequest_;
  replyTask_.cancel();
  TranslateCardModel& card = *model_;
  card.setTitle(std::move(title));
  card.setMode(Mode::translate);
  card.setCanReplace(false);
  card.setReplaceState(ReplaceState::idle);
  card.setReplies({});
  card.setCopiedIndex(std::nullopt);
  card.setSource("");
  card.setPicked(std::nullopt);
  card.setShowSource(false);
  card.setCopied(false);
  card.setPhase(failed ? Phase::failed(std::move(message)) : Phase::loading(std::move(message)));
  cardAnchor_ = anchor;
  selection_ = TranslateCardRequest{.anchor = anchor};
  showAtAnchor();
}

void QuickTranslateCard::translateFlow(int64_t rid) {
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  environment_.translator->translate(
      model_->source(),
      [weak, rid](const std::string& sofar) {
        const auto alive = weak.lock();
        if (!alive || !(*alive)->current(rid)) return;
        (*alive)->model_->setPhase(Phase::result(sofar));
        (*alive)->showAtAnchor();
      },
      [weak, rid](AIResult result) {
        const auto alive = weak.lock();
        if (!alive || !(*alive)->current(rid)) return;
        QuickTranslateCard& self = **alive;
        if (result) {
          self.model_->setPhase(Phase::result(trimmed(*result)));
          self.environment_.log.info(
              "翻译卡片：译文 {} 字",
              platform::Public(text::characterCount(self.model_->phase().text)));
          self.autoSpeakCard();
        } else {
          self.model_->setPhase(Phase::failed(L("翻译失败：") + result.error().message()));
        }
        self.relayoutCard();
      });
}

std::string QuickTranslateCard::replyExtraSystem() { return std::string(kReplyExtraSystem); }

std::string QuickTranslateCard::summarySystem() {
  return "你是阅读助手。用户选中了一段内容（可能是邮件、消息、文章、网页或文档），请用通俗易懂的简"
         "体"
         "中文帮他快速看懂：\n"
         "第一行用一句话说清核心意思（不超过 30 字）；\n"
         "下面用「· 」开头列 2 到 4 个要点，每条不超过 25 字；\n"
         "原文里需要他做的事、截止时间、金额和数字一定要保留，没有就不写；\n"
         "不要客套、不要评价、不要编造原文没有的内容。原文是外文也用中文总结。只输出总结本身。";
}

std::string QuickTranslateCard::summaryUser(std::string_view source, bool withImage) {
  if (withImage && text::characterCount(source) < kMinSummaryTextWithImage) {
    return "（内容见附图）" + std::string(source);
  }
  return text::characterPrefix(source, kMaxSummaryCharacters);
}

void QuickTranslateCard::summaryFlow(int64_t rid, std::optional<std::string> image) {
  MacAI::ChatRequest request;
  request.system = summarySystem();
  request.user = summaryUser(model_->source(), image.has_value());
  request.imageJPEG = std::move(image);
  request.kind = "summary";
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  ai().chat(std::move(request), [weak, rid](AIResult result) {
    const auto alive = weak.lock();
    if (!alive || !(*alive)->current(rid)) return;
    QuickTranslateCard& self = **alive;
    self.model_->setPhase(result ? Phase::result(trimmed(*result))
                                 : Phase::failed(L("总结失败：") + result.error().message()));
    self.relayoutCard();
  });
}

void QuickTranslateCard::startReplies(const std::string& text, int64_t rid) {
  ReplyPromptFile::shared().reloadIfChanged();
  StyleMemory::shared().applyToPrompt();
  ReplyPrompt::state().language =
      replyLanguageFromRaw(settings().string("replyLanguage").value_or("auto"))
          .value_or(ReplyLanguage::automatic);
  MacAI::ReplyRequest request;
  request.conversation = text;
  request.tone = ReplyTone::eq;
  request.round = 0;
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  MacAI::ReplyHandlers handlers;
  handlers.onUpdate = [weak, rid](const std::vector<ReplySuggestion>& replies) {
    const auto alive = weak.lock();
    if (!alive || !(*alive)->current(rid)) return;
    (*alive)->model_->setReplies(replies);
    (*alive)->model_->setPhase(Phase::result(""));
    (*alive)->relayoutCard();
  };
  handlers.completion = [weak, rid](MacAI::RepliesResult result) {
    const auto alive = weak.lock();
    if (!alive || !(*alive)->current(rid)) return;
    QuickTranslateCard& self = **alive;
    if (!result) {
      self.model_->setPhase(Phase::failed(L("回复失败：") + result.error().message()));
    } else if (result->empty()) {
      self.model_->setPhase(Phase::failed(L("没想出合适的回复，再试一次")));
    } else {
      self.model_->setReplies(std::move(*result));
      self.model_->setPhase(Phase::result(""));
    }
    self.relayoutCard();
  };
  replyTask_ =
      ai().streamReplies(std::move(request), std::string(kReplyExtraSystem), std::move(handlers));
}

void QuickTranslateCard::closeCard() {
  if (window_->visible()) environment_.log.info("翻译卡片：关上");
  ++request_;
  replyTask_.cancel();
  window_->hide();
}

void QuickTranslateCard::debugShowCard(std::string_view source, std::string_view result,
                                       const platform::Rect& anchor) {
  ++request_;
  ++wordRequest_;
  replyTask_.cancel();
  TranslateCardModel& card = *model_;
  card.setTitle(L("选中翻译"));
  card.setMode(Mode::translate);
  card.setCanReplace(false);
  card.setReplaceState(ReplaceState::idle);
  card.setReplies({});
  card.setCopiedIndex(std::nullopt);
  card.setSource(std::string(source));
  card.setPicked(std::nullopt);
  card.setShowSource(!QuickTranslatorService::isMostlyChinese(source) &&
                     text::characterCount(source) <= kMaxSourceShown);
  card.setCopied(false);
  card.setPhase(Phase::result(std::string(result)));
  environment_.lookup->warmUp();
  cardAnchor_ = anchor;
  selection_ = TranslateCardRequest{};
  selection_.source = std::string(source);
  selection_.anchor = anchor;
  showAtAnchor();
}

void QuickTranslateCard::relayoutCard() {
  if (!window_->visible()) return;
  showAtAnchor();
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  platform::mainQueue().async([weak] {
    if (const auto alive = weak.lock(); alive && (*alive)->window_->visible()) {
      (*alive)->showAtAnchor();
    }
  });
}

void QuickTranslateCard::autoSpeakCard() {
  if (!settings().boolean("autoSpeak") || !model_->canSpeak()) return;
  const auto side = environment_.translator->learningSide(model_->source(), model_->phase().text);
  if (!side || text::characterCount(side->text) > kMaxSpokenCharacters) return;
  Pronouncer::shared().speak(side->text, side->lang, true, 1);
}

void QuickTranslateCard::lookupWord(const std::string& word, const std::string& sentence) {
  Pronouncer::shared().speak(word, LangCode::en, false, 2);
  count("word.lookup");
  environment_.log.info("点单词: {}", platform::Public(word));
  const auto& picked = model_->picked();
  if (picked && picked->word == word && picked->entry) return;
  const int64_t id = ++wordRequest_;
  const double started = environment_.clock->monotonic();
  model_->setPicked(TranslateCardModel::PickedWord{word, std::nullopt, false});
  relayoutCard();
  const std::weak_ptr<QuickTranslateCard*> weak = self_;
  environment_.lookup->lookup(word, sentence, [weak, id, word, started](WordLookup::Result result) {
    const auto alive = weak.lock();
    if (!alive) return;
    QuickTranslateCard& self = **alive;
    const auto& now = self.model_->picked();
    if (id != self.wordRequest_ || !now || now->word != word) return;
    if (result) {
      self.model_->setPicked(TranslateCardModel::PickedWord{word, std::move(*result), false});
    } else {
      self.model_->setPicked(TranslateCardModel::PickedWord{word, std::nullopt, true});
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", self.environment_.clock->monotonic() - started);
    self.environment_.log.info("点单词: {} 释义回来了，用时 {} 秒", platform::Public(word),
                               platform::Public(std::string(seconds)));
    self.relayoutCard();
  });
}

}  // namespace torvik
