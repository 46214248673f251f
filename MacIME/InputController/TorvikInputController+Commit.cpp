#include <algorithm>

#include "Foundation/Utf8.h"
#include "IMECore/Analytics/Analytics.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Languages/MacLearningPair.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/MacServices/StoreStringSettings.h"
#include "MacIME/MacServices/TraditionalText.h"
#include "MacIME/Panels/CandidateModel.h"

namespace torvik {
namespace {

// Keeps the last `keep` characters of `text` once it holds more than `limit`.
void cutToTail(std::string& text, int64_t limit, int64_t keep) {
  if (static_cast<int64_t>(text::characterCount(text)) <= limit) return;
  text = text::characterSuffix(text, keep);
}

bool isWhitespaceOnly(std::string_view text) {
  return text::trimWhitespaceAndNewlines(text).empty();
}

}  // namespace

void TorvikInputController::pick(int64_t absolute) {
  flushPending(true);
  auto* s = session();
  if (!s || absolute < 0 || absolute >= static_cast<int64_t>(s->candidates().size())) return;
  const Candidate candidate = s->candidates()[static_cast<size_t>(absolute)];

  // What to pronounce is decided before the pick changes the session.
  std::optional<std::string> spoken;
  std::optional<LangCode> learning;
  const bool speak = MacSettings::shared().d().boolean("speakWordOnCommit");
  if (speak) {
    StoreStringSettings settings(MacSettings::shared().store());
    const LearningPair pair =
        MacLearningPair::read(settings, L10n::resolved(), MacEngine::supportDir());
    learning = pair.learning;
    if (pair.learning == LangCode::zh) {
      if (candidate.kind != Candidate::Kind::english) spoken = candidate.text;
    } else if (pair.learning == LangCode::en) {
      // What the user read on the bar is what they hear, even when it came from a translation
      // the engine knows nothing of.
      const auto& cells = candidateModel().items();
      const auto shown = std::ranges::find_if(cells, [&](const CandidateItem& cell) {
        return cell.id == absolute && cell.text == candidate.text;
      });
      if (shown != cells.end()) spoken = shown->gloss;
      if (!spoken) {
        if (auto* e = engine()) spoken = e->gloss(candidate);
      }
    } else {
      spoken = SpeechAndTranslation::shared().cachedTranslation(candidate.text,
                                                                pair.learning.rawValue());
    }
  }

  auto committed = s->select(absolute);
  if (committed) {
    cancelPending();
    insert(toTraditionalIfNeeded(*committed));
    hideCandidates("候选上屏");
    if (speak && candidate.kind != Candidate::Kind::sentence && spoken && *spoken != "…" &&
        learning) {
      SpeechAndTranslation::shared().speak(*spoken, learning->rawValue(), true, 1);
    }
    InTextFeatures::shared().scheduleTranslation(*this, false);
    scheduleMemoryConfirmation();
    return;
  }
  resetPaging();
  refresh(true);
}

void TorvikInputController::insert(std::string_view text) {
  if (text.empty()) return;
  if (auto* c = client()) c->insertText(text, {imk::kNotFound, 0});
  if (auto* s = session(); s && !s->chain().empty()) s->noteCommittedContext(contextBeforeCursor());
  Analytics::shared()->noteText(text);
  InTextFeatures::shared().checkLengthReporting(*this);
  appendTyped(text);
  InTextFeatures::shared().noteTyped(text);
  draft_ += text;
  cutToTail(draft_, 1000, 1000);
  if (!isWhitespaceOnly(text)) {
    sentence_ += text;
    cutToTail(sentence_, 200, 120);
  }
}

void TorvikInputController::appendTyped(std::string_view text) {
  typedTail_ += text;
  cutToTail(typedTail_, 400, 300);
}

void TorvikInputController::commitRawIfComposing() {
  auto* s = session();
  if (!s || !s->isComposing()) return;
  endComposingAsTyped("原样上屏");
}

std::string TorvikInputController::textBeforeCursor(int64_t limit) {
  if (auto* c = client()) {
    const imk::TextRange selected = c->selectedRange();
    if (!selected.isNotFound() && selected.length == 0) {
      if (selected.location == 0) return "";
      const int64_t start = std::max<int64_t>(0, selected.location - limit);
      if (auto text = c->substring({start, selected.location - start})) return *text;
    }
  }
  return text::characterSuffix(typedTail_, limit);
}

std::string TorvikInputController::contextBeforeCursor() {
  if (auto* c = client()) {
    const imk::TextRange selected = c->selectedRange();
    if (!selected.isNotFound()) {
      if (selected.location == 0) return "";
      const int64_t start = selected.location < 30 ? 0 : selected.location - 30;
      return c->substring({start, selected.location - start}).value_or("");
    }
  }
  return sentence_;
}

void TorvikInputController::scheduleMemoryConfirmation() {
  if (memoryConfirmWork_) memoryConfirmWork_->cancel();
  memoryConfirmWork_.reset();
  auto* s = session();
  if (!s) return;
  const auto delay = s->nextPendingLearningDelay();
  if (!delay) return;
  memoryConfirmWork_ =
      platform::mainQueue().asyncAfter(std::max(*delay + 0.02, 0.02), [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* s = self->session()) s->confirmPendingLearning(true);
        self->scheduleMemoryConfirmation();
      });
}

}  // namespace torvik
