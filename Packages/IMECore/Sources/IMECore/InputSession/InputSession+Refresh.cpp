#include <algorithm>
#include <utility>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Wubi/WubiTable.h"

namespace torvik {

void InputSession::refreshCandidates() { refresh(); }

void InputSession::refresh() {
  syncWeTypeT9Configuration();
  RefreshSnapshot previous{result_, t9Choices_, t9FastOffer_};
  engine_.operationWasCancelled = false;
  engine_.setLeftContext(compositionContext());

  t9Choices_.clear();
  if (raw_.empty()) {
    result_ = CompositionResult::empty;
  } else {
    switch (layout_) {
      case Layout::pinyin9:
        queryNineKey();
        break;
      case Layout::handwriting:
        result_ = CompositionResult::empty;
        break;
      case Layout::pinyin26:
        if (wubi_ && engine_.wubi) {
          result_ = queryWubi(*engine_.wubi);
        } else if (shuangpin_) {
          result_ = queryShuangpin(*shuangpin_);
        } else {
          // Touch hints describe the letters of this input only; no other query may see them.
          engine_.touchHints = touchHintsForEngine();
          result_ = engine_.query(raw_);
          engine_.touchHints.clear();
        }
        break;
    }
  }

  // A query stopped by the engine worker's token has no answer: the bar keeps the previous one,
  // and nothing is remembered for Backspace.
  if (engine_.operationWasCancelled) {
    result_ = std::move(previous.result);
    t9Choices_ = std::move(previous.t9Choices);
    t9FastOffer_ = std::move(previous.t9FastOffer);
    return;
  }
  applyDeferredStages();
}

std::string InputSession::compositionContext() const { return leftContext_ + joinedTexts(picks_); }

void InputSession::queryNineKey() {
  result_ = engine_.queryT9Base(raw_);
  engine_.applyWeTypeT9Order(result_, raw_);
  t9Choices_ = engine_.t9PinyinChoices(raw_);
}

CompositionResult InputSession::queryShuangpin(ShuangpinScheme scheme) {
  const auto conversion = scheme.convert(raw_);
  // Typo edges and extra whole-input alternatives would second-guess keys that the scheme has
  // already read exactly.
  const bool latticeTypos = engine_.latticeTypos;
  const int64_t fullAlternatives = engine_.fullAlternativeCandidates;
  engine_.latticeTypos = false;
  engine_.fullAlternativeCandidates = 0;
  CompositionResult answer = engine_.query(conversion.pinyin);
  engine_.latticeTypos = latticeTypos;
  engine_.fullAlternativeCandidates = fullAlternatives;

  // Picks consume typed keys, not the pinyin letters the query counted.
  const int64_t keys = unitCount(raw_);
  for (auto& candidate : answer.candidates) {
    const auto boundary = std::ranges::find_if(
        conversion.boundaries,
        [&](const ShuangpinScheme::Boundary& b) { return b.letters >= candidate.consumed; });
    candidate.consumed = boundary != conversion.boundaries.end() ? boundary->keys : keys;
  }
  return answer;
}

void InputSession::applyDeferredStages() {
  applyPersonalOrder();
  holdTypingFix();
  stabilizeT9First();
  polishT9();
  if (layout_ == Layout::pinyin9) {
    // The WeType nine-key orders are imposed once more after the personal order, and custom
    // phrases (reachable once locked letters spell a key) go on top again.
    applyNineKeyWeTypeOrders();
    applyCustomPhrases(memoryKey(raw_), unitCount(raw_));
  }
  rememberPrefixResult();
}

}  // namespace torvik
