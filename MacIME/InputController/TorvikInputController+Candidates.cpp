#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cmath>

#include "AppKit/Screens.h"
#include "Foundation/Logger.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/InputMode.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/CandidatePanel.h"
#include "MacIME/Panels/CandidateUpkeep.h"
#include "MacIME/Panels/CaretGeometry.h"
#include "MacIME/Panels/FocusKeepingMenu.h"
#include "MacIME/Panels/HintPanel.h"
#include "MacIME/Panels/PanelGeometry.h"
#include "MacIME/Panels/PanelSettings.h"

namespace torvik {

namespace controller_detail {
std::string& lastHideReason();
std::string& lastHint();
}  // namespace controller_detail

namespace {

using platform::Public;
using platform::Rect;

// The class-level bar: one model and one window for every controller of the process.
struct Bar {
  CandidateModel model;
  std::unique_ptr<CandidatePanel> panel;
  std::optional<Rect> lastCandidateRect;
  double lastCandidateAt = -1e300;
  struct Close {
    double at = 0;
    std::string reason;
    const TorvikInputController* owner = nullptr;
  };
  std::optional<Close> lastClose;
  int64_t strayTicks = 0;
  bool lastShownExpanded = false;
  std::string heldFor;
  std::optional<platform::WorkItem> upkeep;
  // The user has been told once what to set up for translations.
  bool translationAdviceGiven = false;
};

Bar*& barSlot() {
  static Bar* state = new Bar();  // lives until exit, like the window it holds
  return state;
}

Bar& bar() { return *barSlot(); }

double monotonic() { return platform::Clock::system()->monotonic(); }

int64_t milliseconds(double seconds) {
  const double ms = std::floor(seconds * 1000.0);
  return std::isfinite(ms) && ms > 0 ? static_cast<int64_t>(ms) : 0;
}

// The page size used for paging: the setting clamped to 3..9.
int64_t pageSize() {
  return std::clamp<int64_t>(MacSettings::shared().d().integer("pageSize"), 3, 9);
}

// The one width the bar is fitted to and at least as wide as.
double barWidth(bool learning) {
  if (!learning) return 520;
  return MacSettings::shared().d().integer("pageSize") >= 8 ? 700 : 560;
}

CandidateLayoutOptions layoutOptions(const CandidateModel& model, bool learning) {
  return {.learning = learning,
          .glossBelow = model.glossBelow(),
          .englishFontLevel = model.englishFontLevel(),
          .commandHint = model.commandHint()};
}

std::vector<platform::ScreenInfo> currentScreens() { return platform::screens(); }

// The width pages are fitted to: the bar's width, or the caret screen's whole width when the
// page needs it. Glossed cells are up to 149 points wide, so the bar's 560 held three or four
// of the seven candidates a page is set to; the screen's width holds them.
double fittingWidth(bool learning, const Rect& caret) {
  return PanelGeometry::rowWidth(barWidth(learning), caret, currentScreens());
}

// The number of items that fit the bar: all of one, else the view's fit, at least one.
int64_t fitted(std::span<const CandidateItem> items, bool learning, const Rect& caret) {
  if (items.size() < 2) return static_cast<int64_t>(items.size());
  auto* panel = TorvikInputController::candidatePanel();
  if (!panel) return static_cast<int64_t>(items.size());
  const auto& model = TorvikInputController::candidateModel();
  return std::max<int64_t>(1, panel->view().fitCount(items, fittingWidth(learning, caret),
                                                     layoutOptions(model, learning)));
}

platform::Point pointer() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  return platform::fromQt(QPointF(QCursor::pos()));
}

}  // namespace

// ---- The class-level bar
// -------------------------------------------------------------------------

namespace controller_detail {
void resetCandidateBar() {
  Bar*& slot = barSlot();
  if (slot->upkeep) slot->upkeep->cancel();
  // The window first: it observes the model.
  slot->panel.reset();
  delete slot;
  slot = new Bar();
}
}  // namespace controller_detail

CandidateModel& TorvikInputController::candidateModel() { return bar().model; }

CandidatePanel* TorvikInputController::candidatePanel() {
  auto& state = bar();
  if (!state.panel && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    state.panel = std::make_unique<CandidatePanel>(state.model);
    // The upkeep that sweeps a bar left open without a composition.
    state.upkeep =
        platform::mainQueue().scheduleRepeating(0.3, 0.3, [] { checkStrayCandidates(); });
  }
  return state.panel.get();
}

bool TorvikInputController::candidateBarVisible() {
  auto* panel = bar().panel.get();
  return panel && panel->isVisible();
}

void TorvikInputController::closeCandidatePanel(std::string_view reason,
                                                TorvikInputController* owner) {
  auto& state = bar();
  controller_detail::lastHideReason() = std::string(reason);
  if (candidateBarVisible()) {
    std::string app;
    bool activated = false;
    bool composing = false;
    if (owner) {
      if (auto* c = owner->client()) app = c->bundleIdentifier();
      activated = owner->isActivated_;
      if (auto* s = owner->session()) composing = s->isComposing();
    }
    state.lastClose = Bar::Close{monotonic(), std::string(reason), owner};
    // The language menu belongs to the bar.
    FocusKeepingMenu::close();
    macLog().info("候选窗关闭：原因={} App={} 已激活={} 在组字={} 候选数={}", Public(reason),
                  Public(app), Public(activated), Public(composing),
                  Public(static_cast<int64_t>(state.model.items().size())));
  }
  if (state.panel) state.panel->panel().orderOut();
}

void TorvikInputController::checkStrayCandidates() {
  auto& state = bar();
  StrayCheck check;
  check.barVisible = candidateBarVisible();
  auto active = TorvikInputController::active();
  check.hasActiveController = active != nullptr;
  if (active) {
    check.activated = active->isActivated_;
    if (auto* s = active->session()) check.composing = s->isComposing();
  }
  check.modelShowsCandidates = state.model.showsCandidates();
  const auto verdict = torvik::checkStrayCandidates(state.strayTicks, check);
  state.strayTicks = verdict.ticks;
  if (!verdict.close) return;
  std::string app;
  if (active && active->client()) app = active->client()->bundleIdentifier();
  macLog().info("候选窗：没在打字却还开着，收起（有活动输入框={} 已激活={} 在组字={} 候选={} {}）",
                Public(check.hasActiveController), Public(check.activated), Public(check.composing),
                Public(static_cast<int64_t>(state.model.items().size())), Public(app));
  closeCandidatePanel("巡检发现无有效组字", active.get());
}

bool TorvikInputController::prepareCandidateSize() {
  auto& state = bar();
  auto& model = state.model;
  const bool expandedNow = !model.rows().empty();
  const bool expandedChanged = expandedNow != state.lastShownExpanded;
  state.lastShownExpanded = expandedNow;
  const std::string key = std::to_string(pageSize()) + "|" +
                          (model.learningMode() ? "true" : "false") + "|" +
                          (model.glossBelow() ? "true" : "false") + "|" +
                          std::to_string(model.englishFontLevel()) + "|" + L10n::resolved();
  const bool keyChanged = key != state.heldFor;
  state.heldFor = key;
  model.setMinWidth(barWidth(model.learningMode()));
  return keyChanged || expandedChanged;
}

void TorvikInputController::wirePanels() {
  auto& model = bar().model;
  model.onPick = [](int64_t id) {
    if (auto controller = active()) controller->pick(id);
  };
  model.onToggleExpand = [] {
    if (auto controller = active()) controller->toggleExpand();
  };
  model.onLanguageMenu = [](Rect buttonFrame) {
    if (auto controller = active()) controller->showTranslateMenu(buttonFrame);
  };
  model.onSpeakGloss = [](int64_t id) {
    const auto* cell = bar().model.cell(id);
    if (!cell || !cell->gloss) return;
    const LearningPair pair = panelLearningPair();
    SpeechAndTranslation::shared().speak(*cell->gloss, pair.glossLang().rawValue(), false, 1);
  };
}

void TorvikInputController::showHint(std::string_view text, const Rect& below, double fontSize,
                                     double duration) {
  controller_detail::lastHint() = std::string(text);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  HintPanel::showHint(std::string(text), below, fontSize, duration);
}

// ---- Refresh
// -------------------------------------------------------------------------------------

void TorvikInputController::refresh(bool keepSelection) {
  static_cast<void>(keepSelection);  // the highlight is always kept and clamped
  if (!isActivated_ || active().get() != this) return;
  auto* s = session();
  if (!s) return;
  if (pendingCompute_) return;
  scheduleCloudSuggest();
  auto& model = candidateModel();

  if (!s->isComposing()) {
    shownDisplay_.clear();
    expanded_ = false;
    model.setRows({});
    if (auto* c = client()) c->setMarkedText("", {0, 0}, {imk::kNotFound, 0});
    markedDisplay_.clear();
    hideCandidates("组字结束");
    return;
  }
  shownDisplay_ = s->composingDisplay();
  setMarkedDisplay(shownDisplay_);

  const auto& all = s->candidates();
  const auto count = static_cast<int64_t>(all.size());
  const int64_t n = pageSize();
  if (pageStart_ >= count) resetPaging();
  const int64_t end = std::min(pageStart_ + n, count);

  const auto& store = MacSettings::shared().d();
  const bool learning = store.boolean("learningMode");
  model.setLearningMode(learning);
  model.setGlossBelow(store.boolean("glossBelow"));
  model.setEnglishFontLevel(std::clamp<int64_t>(store.integer("englishFontLevel"), 0, 2));
  model.setCommandHint(learning);
  model.setTranslateLang(panelTranslateTarget());

  const bool meanings = showsMeanings(learning);
  std::vector<CandidateItem> items;
  for (int64_t a = pageStart_; a < end; ++a) {
    items.push_back(candidateItem(all, a, std::to_string(a - pageStart_ + 1), learning, meanings));
  }
  items.resize(static_cast<size_t>(fitted(items, learning, cursorRect())));
  shownCount_ = static_cast<int64_t>(items.size());
  highlight_ = std::min(highlight_, std::max<int64_t>(shownCount_ - 1, 0));

  if (learning) {
    std::vector<std::string> glosses;
    for (const auto& item : items) {
      if (item.gloss) glosses.push_back(*item.gloss);
    }
    SpeechAndTranslation::shared().prefetch(glosses);
  }
  model.setItems(items);
  model.setSelected(pageStart_ + highlight_);
  model.setPinyin(s->result().preedit);
  model.setPage(static_cast<int64_t>(earlierPages_.size()));
  model.setHasMore(pageStart_ + shownCount_ < count);
  model.setRows(expanded_ ? expandedRows(items, all, learning, n)
                          : std::vector<std::vector<CandidateItem>>{});

  if (items.empty()) {
    macLog().info("候选窗：在打字但没有候选，不显示（{} 个字母）",
                  Public(static_cast<int64_t>(text::characterCount(s->raw()))));
    hideCandidates("没有候选");
    return;
  }
  positionCandidates();
}

CandidateItem TorvikInputController::candidateItem(const std::vector<Candidate>& all,
                                                   int64_t absolute, std::string label,
                                                   bool learning, bool meanings) {
  const Candidate& candidate = all[static_cast<size_t>(absolute)];
  CandidateItem item;
  item.id = absolute;
  item.label = std::move(label);
  item.text = candidate.text;
  if (learning) item.gloss = gloss(candidate, absolute);
  // The typo-correction mark is the engine's own business, not shown.
  if (candidate.comment && *candidate.comment != "纠错") {
    item.note = candidate.comment->empty() ? std::string() : LS(*candidate.comment);
  }
  item.isEnglish = candidate.kind == Candidate::Kind::english;
  if (meanings && item.isEnglish) {
    if (auto* e = engine()) item.meaning = e->chineseMeaning(candidate);
  }
  return item;
}

bool TorvikInputController::showsMeanings(bool learning) {
  if (!learning) return false;
  const LearningPair pair = panelLearningPair();
  return pair.native == LangCode::zh && pair.learning == LangCode::en;
}

std::optional<std::string> TorvikInputController::gloss(const Candidate& candidate,
                                                        int64_t absoluteIndex) {
  auto* e = engine();
  if (!e) return std::nullopt;
  const LearningPair pair = panelLearningPair();
  if (candidate.kind != Candidate::Kind::sentence) {
    if (pair.glossLang() == LangCode::en) {
      if (auto offline = e->gloss(candidate)) {
        const auto characters = text::characterCount(*offline);
        if (characters < 25) return offline;
        return text::characterPrefix(*offline, 23) + "…";
      }
    }
    const bool longFirstWord = candidate.kind == Candidate::Kind::word && absoluteIndex == 0 &&
                               text::characterCount(candidate.text) >= 3;
    if (!longFirstWord) return std::nullopt;
  }
  auto& translation = SpeechAndTranslation::shared();
  if (auto cached = translation.cachedTranslation(candidate.text, std::nullopt)) return cached;
  if (!translation.canTranslate()) {
    // Nothing to wait for, so no placeholder; what is missing is said once per process.
    if (auto& state = bar(); !state.translationAdviceGiven) {
      state.translationAdviceGiven = true;
      if (std::string advice = translation.setupAdvice(); !advice.empty()) {
        macLog().info("候选窗：翻译未启用，只提示一次：{}", Public(advice));
        // Once this refresh has placed the bar, under the bar and the caret both: with the bar
        // above a field at the foot of the screen, the hint then goes above the bar rather than
        // over the field.
        platform::mainQueue().async([weak = weakSelf(), advice = std::move(advice)] {
          auto self = weak.lock();
          if (!self || active() != self) return;
          auto* panel = candidateBarVisible() ? candidatePanel() : nullptr;
          const platform::Rect caret = self->cursorRect();
          showHint(advice, panel ? panel->panel().desktopFrame().united(caret) : caret, 13, 8);
        });
      }
    }
    return std::nullopt;
  }
  // Set up now; should the service be cleared again, what is missing is said again.
  bar().translationAdviceGiven = false;
  if (glossWork_) glossWork_->cancel();
  glossWork_ = platform::mainQueue().asyncAfter(0.35, [weak = weakSelf(), text = candidate.text] {
    SpeechAndTranslation::shared().translate(text, [weak, text](std::optional<std::string> done) {
      if (!done) return;
      auto self = weak.lock();
      if (!self) return;
      auto* s = self->session();
      if (!s || s->candidates().empty() || s->candidates().front().text != text) return;
      self->refresh(true);
    });
  });
  return "…";
}

std::vector<std::vector<CandidateItem>> TorvikInputController::expandedRows(
    const std::vector<CandidateItem>& current, const std::vector<Candidate>& all, bool learning,
    int64_t rowSize) {
  std::vector<std::vector<CandidateItem>> rows;
  std::vector<int64_t> starts = earlierPages_;
  starts.push_back(pageStart_);
  const auto count = static_cast<int64_t>(all.size());
  const bool meanings = showsMeanings(learning);
  auto makeItem = [&](int64_t absolute) {
    return candidateItem(all, absolute, "", learning, meanings);
  };
  // The up to two pages before the shown one, as they were paged.
  const size_t firstPair = starts.size() >= 3 ? starts.size() - 3 : 0;
  for (size_t i = firstPair; i + 1 < starts.size(); ++i) {
    if (starts[i] < starts[i + 1] && starts[i + 1] <= count) {
      std::vector<CandidateItem> row;
      for (int64_t a = starts[i]; a < starts[i + 1]; ++a) row.push_back(makeItem(a));
      rows.push_back(std::move(row));
    }
  }
  rows.push_back(current);
  const Rect caret = cursorRect();
  int64_t next = pageStart_ + static_cast<int64_t>(current.size());
  while (rows.size() <= 5 && next < count) {
    std::vector<CandidateItem> row;
    for (int64_t a = next; a < std::min(next + rowSize, count); ++a) row.push_back(makeItem(a));
    row.resize(static_cast<size_t>(fitted(row, learning, caret)));
    if (row.empty()) break;
    next += static_cast<int64_t>(row.size());
    rows.push_back(std::move(row));
  }
  return rows;
}

bool TorvikInputController::nextPage() {
  auto* s = session();
  if (!s || shownCount_ <= 0) return false;
  if (pageStart_ + shownCount_ >= static_cast<int64_t>(s->candidates().size())) return false;
  earlierPages_.push_back(pageStart_);
  pageStart_ += shownCount_;
  highlight_ = 0;
  return true;
}

void TorvikInputController::toggleExpand() {
  auto* s = session();
  if (!s || !s->isComposing()) return;
  flushPending(true);
  expanded_ = !expanded_;
  refresh(true);
}

// ---- Placement and closing
// -----------------------------------------------------------------------

void TorvikInputController::hideCandidates(std::string_view reason) {
  if (active().get() == this) {
    closeCandidatePanel(reason, this);
    return;
  }
  macLog().info("候选窗：忽略旧输入框的收起请求，原因={}", Public(reason));
}

std::optional<TorvikInputController::CandidatePlacement>
TorvikInputController::lastCandidatePlacement() {
  const auto& state = bar();
  if (!state.lastCandidateRect) return std::nullopt;
  return CandidatePlacement{*state.lastCandidateRect, monotonic() - state.lastCandidateAt};
}

void TorvikInputController::positionCandidates() {
  const double start = monotonic();
  const Rect rect = cursorRect();
  const double caretTime = monotonic() - start;
  auto& state = bar();
  state.lastCandidateRect = rect;
  state.lastCandidateAt = monotonic();

  std::optional<int64_t> rawLetters;
  if (auto* s = session()) rawLetters = static_cast<int64_t>(text::characterCount(s->raw()));
  sentenceStartRect_ =
      CaretGeometry::nextSentenceStartRect(sentenceStartRect_, rect, sentence_.empty(), rawLetters);

  const bool changed = prepareCandidateSize();
  const double layoutTime = monotonic() - start - caretTime;
  showCandidatePanel(rect);
  const double showTime = monotonic() - start - caretTime - layoutTime;
  if (monotonic() - start >= 0.1) {
    macLog().info("候选窗定位耗时：光标 {}ms，布局 {}ms，显示 {}ms",
                  Public(milliseconds(caretTime)), Public(milliseconds(layoutTime)),
                  Public(milliseconds(showTime)));
  }
  if (changed) {
    // Once the bar's view has laid out its new size, place it again at that size.
    platform::mainQueue().async([weak = weakSelf(), rect] {
      auto self = weak.lock();
      if (!self || !self->isActivated_ || active() != self) return;
      auto* s = self->session();
      if (!s || !s->isComposing() || !candidateBarVisible()) return;
      prepareCandidateSize();
      self->showCandidatePanel(rect);
    });
  }
}

void TorvikInputController::showCandidatePanel(const Rect& below) {
  auto* panel = candidatePanel();
  if (!panel) return;
  const bool wasVisible = panel->isVisible();
  panel->panel().show(below, {.gap = 6, .preferAbove = false, .leading = 0});
  if (!wasVisible && panel->isVisible()) {
    auto& state = bar();
    const std::string app = client() ? client()->bundleIdentifier() : std::string();
    const int64_t since =
        state.lastClose ? milliseconds(monotonic() - state.lastClose->at) : int64_t{-1};
    macLog().info("候选窗显示：App={} 候选数={} 距上次关闭={}ms 上次原因={} 同输入框={}",
                  Public(app), Public(shownCount_), Public(since),
                  Public(state.lastClose ? state.lastClose->reason : std::string("无")),
                  Public(state.lastClose && state.lastClose->owner == this));
  }
}

Rect TorvikInputController::cursorRect() {
  Rect line;
  if (auto* c = client()) line = c->lineRect(0).value_or(Rect{});
  return CaretGeometry::cursorRect(line, pointer());
}

std::optional<Rect> TorvikInputController::reliableCaretRect() {
  auto* c = client();
  if (!c) return std::nullopt;
  const auto screens = currentScreens();
  return CaretGeometry::reliableCaretRect(
      c->lineRect(0),
      [c]() -> std::optional<Rect> {
        const auto selected = c->selectedRange();
        if (selected.isNotFound()) return std::nullopt;
        return c->firstRect({selected.location, 0});
      },
      screens);
}

// ---- Settings
// ------------------------------------------------------------------------------------

void TorvikInputController::settingsDidChange() {
  auto controller = active();
  if (!controller) return;
  auto* s = controller->session();
  const InputMode mode = InputMode::stored(MacSettings::shared().d());
  if (!s || InputMode::of(*s) != mode) {
    // What was typed in the old mode goes in as typed rather than being dropped.
    if (s && s->isComposing()) controller->endComposingAsTyped("切换输入方式");
    if (auto* now = controller->session()) mode.applyTo(*now);
    controller->refresh(true);
  }
  if (auto* now = controller->session(); now && now->isComposing()) controller->refresh(true);
}

}  // namespace torvik
