#include "MacIME/InTextTranslation/SentenceTranslation.h"

#include <algorithm>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/SentenceTranslationTrace.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InTextTranslation/SentenceText.h"
#include "MacIME/InTextTranslation/SpeechSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {

namespace {

using platform::Public;
using platform::Rect;

constexpr double kWaitAfterTerminator = 0.4;
constexpr double kWaitAfterCommit = 1.0;
constexpr double kHideAfter = 20;
constexpr double kCopiedFor = 1.2;
constexpr int64_t kReadBeforeCaret = 300;
constexpr int64_t kOffHintCards = 10;

void mark(const std::shared_ptr<const SentenceTranslationTrace>& trace, std::string_view stage) {
  if (trace) trace->mark(stage);
}

bool endsWithTerminator(std::string_view text) {
  const auto characters = text::characters(text);
  return !characters.empty() && SentenceText::isTerminator(characters.back());
}

}  // namespace

struct SentenceTranslation::PerController {
  std::weak_ptr<TorvikInputController> owner;
  std::optional<platform::WorkItem> translateWork;
  bool translatePending = false;
  bool hiddenByTyping = false;
  std::optional<platform::WorkItem> hideWork;

  void cancel() {
    if (translateWork) translateWork->cancel();
    translateWork.reset();
    translatePending = false;
    if (hideWork) hideWork->cancel();
    hideWork.reset();
  }
};

SentenceTranslation::SentenceTranslation(Environment environment)
    : environment_(std::move(environment)) {
  wireModel();
}

SentenceTranslation::~SentenceTranslation() {
  *alive_ = false;
  for (auto& [controller, state] : controllers_) state.cancel();
  if (copiedWork_) copiedWork_->cancel();
}

SentenceTranslation::PerController& SentenceTranslation::state(TorvikInputController& controller) {
  auto& entry = controllers_[&controller];
  // An entry left by a controller that went away without its reset belongs to nobody now.
  auto owner = entry.owner.lock();
  if (owner.get() != &controller) {
    entry.cancel();
    entry = PerController{};
    entry.owner = controller.weakSelf();
  }
  return entry;
}

const SentenceTranslation::PerController* SentenceTranslation::findState(
    const TorvikInputController& controller) const {
  const auto found = controllers_.find(&controller);
  if (found == controllers_.end() || found->second.owner.lock().get() != &controller) {
    return nullptr;
  }
  return &found->second;
}

MacTranslator& SentenceTranslation::translator() const {
  return environment_.translator ? *environment_.translator : MacTranslator::shared();
}

// ---- Scheduling ---------------------------------------------------------------------------------

void SentenceTranslation::scheduleTranslation(TorvikInputController& controller, bool immediate) {
  if (!MacSettings::shared().d().boolean("sentenceTranslation")) return;
  auto& st = state(controller);
  if (st.translateWork) st.translateWork->cancel();
  st.translatePending = true;
  auto trace = std::make_shared<const SentenceTranslationTrace>(environment_.clock);
  trace->mark(immediate ? "安排句末0.4秒等待" : "安排停手1秒等待");
  st.translateWork = platform::mainQueue().asyncAfter(
      immediate ? kWaitAfterTerminator : kWaitAfterCommit,
      [this, alive = std::weak_ptr<bool>(alive_), weak = controller.weakSelf(), trace] {
        if (alive.expired()) return;
        if (auto self = weak.lock()) waitEnded(*self, trace);
      });
}

void SentenceTranslation::waitEnded(TorvikInputController& controller,
                                    const std::shared_ptr<const SentenceTranslationTrace>& trace) {
  state(controller).translatePending = false;
  mark(trace, "等待结束");
  // Reading the session waits for the engine worker to fall idle.
  if (auto* session = controller.session();
      session && (!session->raw().empty() || !session->picks().empty())) {
    mark(trace, "仍在组字取消");
    return;
  }
  translateSentence(controller, trace);
}

void SentenceTranslation::cancelPendingTranslation(TorvikInputController& controller) {
  auto& st = state(controller);
  if (st.translateWork) st.translateWork->cancel();
  st.translateWork.reset();
  st.translatePending = false;
}

bool SentenceTranslation::translationPending(const TorvikInputController& controller) const {
  const auto* st = findState(controller);
  return st && st->translatePending;
}

void SentenceTranslation::translationFollowUp(TorvikInputController& controller) {
  const auto* st = findState(controller);
  const bool pending = st && st->translatePending;
  const bool hiddenByTyping = st && st->hiddenByTyping;
  if (pending || hiddenByTyping || translationPanelVisible()) {
    scheduleTranslation(controller, false);
  }
}

void SentenceTranslation::resetController(TorvikInputController& controller) {
  swaps_.forget(controller);
  const auto found = controllers_.find(&controller);
  if (found == controllers_.end()) return;
  found->second.cancel();
  controllers_.erase(found);
}

// ---- The sentence -------------------------------------------------------------------------------

std::optional<SentenceTranslation::Sentence> SentenceTranslation::sentenceForTranslation(
    TorvikInputController& controller) {
  if (auto* client = controller.client()) {
    const imk::TextRange selected = client->selectedRange();
    if (!selected.isNotFound() && selected.length == 0) {
      const int64_t caret = selected.location;
      if (caret == 0) return std::nullopt;
      const int64_t start = std::max<int64_t>(0, caret - kReadBeforeCaret);
      const auto before = client->substring({start, caret - start});
      if (before && static_cast<int64_t>(text::utf16Length(*before)) == caret - start) {
        auto sentence = SentenceText::last(*before);
        if (!sentence) return std::nullopt;
        const size_t found = before->rfind(*sentence);
        if (found == std::string::npos) return Sentence{std::move(*sentence), std::nullopt};
        const imk::TextRange range{
            start + static_cast<int64_t>(text::utf16Offset(*before, found)),
            static_cast<int64_t>(text::utf16Length(*sentence))};
        return Sentence{std::move(*sentence), range};
      }
    }
  }
  auto sentence = SentenceText::last(controller.sentence());
  if (!sentence) return std::nullopt;
  return Sentence{std::move(*sentence), std::nullopt};
}

Rect SentenceTranslation::translationAnchor(TorvikInputController& controller,
                                            const Sentence& sentence) const {
  const auto screens = environment_.screens ? environment_.screens() : platform::screens();
  TranslationAnchor::Inputs inputs;
  inputs.text = sentence.text;
  inputs.range = sentence.range;
  auto* client = controller.client();
  if (client) {
    if (const auto selected = client->selectedRange(); !selected.isNotFound()) {
      inputs.caretLocation = selected.location;
    }
    inputs.firstRect = [client](imk::TextRange range) { return client->firstRect(range); };
  }
  inputs.reliableCaret = [&controller] { return controller.reliableCaretRect(); };
  inputs.sentenceStartRect = controller.sentenceStartRect();
  inputs.sentenceStartMatches = SentenceText::last(controller.sentence()) == sentence.text;
  if (const auto placement = TorvikInputController::lastCandidatePlacement()) {
    inputs.lastCandidateRect = placement->rect;
    inputs.sinceLastCandidate = placement->age;
  }
  inputs.cursorRect = controller.cursorRect();
  inputs.screens = screens;
  const auto anchor = TranslationAnchor::compute(inputs);
  if (auto line = TranslationAnchor::logLine(anchor, client ? client->bundleIdentifier() : "")) {
    macLog().info("{}", Public(*line));
  }
  return anchor.rect;
}

// ---- The request --------------------------------------------------------------------------------

void SentenceTranslation::translateSentence(
    TorvikInputController& controller,
    const std::shared_ptr<const SentenceTranslationTrace>& trace) {
  mark(trace, "开始读输入框");
  const auto sentence = sentenceForTranslation(controller);
  if (!sentence) {
    mark(trace, "没有可翻句子");
    hideUnlessDragged();
    return;
  }
  mark(trace, "输入框读取完成");
  const std::string& text = sentence->text;

  const int64_t limit = MacSettings::shared().sentenceTranslationMaxChars();
  if (const int64_t units = SentenceText::length(text); limit > 0 && units > limit) {
    macLog().info("整句翻译：这句 {} 个字，超过设置的 {}，不自动翻", Public(units), Public(limit));
    hideUnlessDragged();
    if (endsWithTerminator(controller.sentence())) controller.clearSentence();
    return;
  }
  if (model_.source() == text && translationPanelVisible() &&
      model_.phase().kind() != TranslationModel::Phase::Kind::failed) {
    mark(trace, "已有结果无需重翻");
    return;
  }

  auto& settings = MacSettings::shared().d();
  auto cached = translator().cached(text);
  if (cached && (cached->empty() || !text::isValidUtf8(*cached))) cached.reset();
  auto& access = SpeechAndTranslation::shared();
  const bool canTranslate = access.canTranslate();
  // The address is read at every request, so a service set up now may be cleared later: the
  // card then tells again what to set up.
  if (canTranslate) setupAdviceShown_ = false;
  if (!cached && !canTranslate) {
    // Nothing can be asked: the card tells once what to set up, then stays away.
    if (setupAdviceShown_) return;
    const std::string advice = access.setupAdvice();
    if (advice.empty()) return;
    setupAdviceShown_ = true;
    model_.setSource(text);
    model_.setCopied(false);
    model_.setOffHint(false);
    model_.setPhase(TranslationModel::Phase::failed(advice));
    showTranslation(controller, translationAnchor(controller, *sentence));
    return;
  }

  model_.setSource(text);
  model_.setCopied(false);
  const int64_t shownHints = settings.integer("translationOffHints");
  model_.setOffHint(shownHints < kOffHintCards);
  if (shownHints < kOffHintCards) (void)settings.setInteger("translationOffHints", shownHints + 1);

  const Rect anchor = translationAnchor(controller, *sentence);
  mark(trace, "卡片位置计算完成");

  if (cached) {
    model_.setPhase(TranslationModel::Phase::result(*cached));
    showTranslation(controller, anchor);
    mark(trace, "本地缓存显示完成");
    if (settings.boolean("autoSpeak")) speakResult(true);
    return;
  }
  mark(trace, "本地缓存未命中");
  Analytics::shared()->count("tr.sentence", 1);
  model_.setPhase(TranslationModel::Phase::loading());
  showTranslation(controller, anchor);
  mark(trace, "翻译中提示显示完成");

  auto firstShown = std::make_shared<bool>(false);
  auto alive = std::weak_ptr<bool>(alive_);
  auto partial = [this, alive, text, anchor, trace, firstShown](const std::string& growing) {
    if (alive.expired() || model_.source() != text) return;
    // A piece that is not text would only flash on the card; the completion decides.
    if (growing.empty() || !text::isValidUtf8(growing)) return;
    model_.setPhase(TranslationModel::Phase::result(growing));
    if (translationPanelVisible()) card()->place(anchor);
    if (!*firstShown) {
      *firstShown = true;
      mark(trace, "首段译文显示完成");
    }
  };
  auto completion = [this, alive, text, anchor, trace](std::optional<std::string> translation) {
    mark(trace, "完整译文回调");
    if (alive.expired() || model_.source() != text) return;
    if (translation && !translation->empty() && text::isValidUtf8(*translation)) {
      model_.setPhase(TranslationModel::Phase::result(*translation));
      if (MacSettings::shared().d().boolean("autoSpeak") && translationPanelVisible()) {
        speakResult(true);
      }
    } else {
      model_.setPhase(TranslationModel::Phase::failed(L("翻译失败，请检查网络")));
    }
    if (translationPanelVisible()) card()->place(anchor);
    mark(trace, "完整译文显示完成");
  };
  translator().translate(text, std::nullopt, std::move(partial), trace, std::move(completion));
  if (endsWithTerminator(controller.sentence())) controller.clearSentence();
}

// ---- The card -----------------------------------------------------------------------------------

bool SentenceTranslation::translationPanelVisible() const { return card() && card()->visible(); }

bool SentenceTranslation::translationPanelDragging() const { return card() && card()->dragging(); }

void SentenceTranslation::orderOutTranslationPanel() {
  if (card()) card()->hide();
}

void SentenceTranslation::hideUnlessDragged() {
  if (translationPanelVisible() && !translationPanelDragging()) card()->hide();
}

void SentenceTranslation::hideTranslationForTyping(TorvikInputController& controller) {
  orderOutTranslationPanel();
  state(controller).hiddenByTyping = true;
}

void SentenceTranslation::showTranslation(TorvikInputController& controller, const Rect& anchor) {
  auto& st = state(controller);
  st.hiddenByTyping = false;
  if (card()) card()->show(anchor);
  if (st.hideWork) st.hideWork->cancel();
  st.hideWork = platform::mainQueue().asyncAfter(kHideAfter, [this, alive = std::weak_ptr(alive_)] {
    if (!alive.expired()) orderOutTranslationPanel();
  });
}

void SentenceTranslation::setSentenceTranslation(TorvikInputController& controller, bool on) {
  (void)MacSettings::shared().d().setBool("sentenceTranslation", on);
  cancelPendingTranslation(controller);
  if (!on) orderOutTranslationPanel();
  TorvikInputController::showHint(on ? L("译") : L("不译"), controller.cursorRect(), 22, 0.7);
}

void SentenceTranslation::speakResult(bool automatic) {
  if (model_.phase().kind() != TranslationModel::Phase::Kind::result) return;
  const auto side = QuickTranslator::shared().learningSide(model_.source(), model_.phase().text());
  if (side) Pronouncer::shared().speak(side->text, side->lang, automatic, 1);
}

void SentenceTranslation::wireModel() {
  auto alive = std::weak_ptr<bool>(alive_);
  model_.onClose = [this, alive] {
    if (!alive.expired()) orderOutTranslationPanel();
  };
  model_.onDrag = [this, alive] {
    if (alive.expired() || !card()) return;
    // A card the user holds stays until it is closed.
    if (!card()->dragging()) {
      if (auto active = TorvikInputController::active()) {
        if (auto* st = controllers_.contains(active.get()) ? &state(*active) : nullptr;
            st && st->hideWork) {
          st->hideWork->cancel();
        }
      }
    }
    card()->drag();
  };
  model_.onDragEnd = [this, alive] {
    if (!alive.expired() && card()) card()->dragEnded();
  };
  model_.onDisable = [this, alive] {
    if (alive.expired()) return;
    if (auto active = TorvikInputController::active()) setSentenceTranslation(*active, false);
  };
  model_.onSpeak = [this, alive] {
    if (!alive.expired()) speakResult(false);
  };
  model_.onCopy = [this, alive] {
    if (alive.expired() || model_.phase().kind() != TranslationModel::Phase::Kind::result) return;
    if (environment_.copyText) environment_.copyText(model_.phase().text());
    model_.setCopied(true);
    if (copiedWork_) copiedWork_->cancel();
    copiedWork_ = platform::mainQueue().asyncAfter(kCopiedFor, [this, alive] {
      if (!alive.expired()) model_.setCopied(false);
    });
  };
}

}  // namespace torvik
