#include <algorithm>
#include <utility>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Wubi/WubiTable.h"

namespace torvik {

bool InputSession::refreshCandidates(std::shared_ptr<EngineCancellationToken> cancellation) {
  cancellation_ = std::move(cancellation);
  const bool answered = refresh();
  cancellation_.reset();
  return answered;
}

QueryRequest InputSession::requestFor(std::string input, QueryRequest::Mode mode) const {
  QueryRequest request;
  request.input = std::move(input);
  request.mode = mode;
  request.deferNeuralRerank = deferNeuralRerank;
  // A refresh run as a job of the engine worker stops when the job is cancelled.
  request.cancellation = cancellation_;
  return request;
}

bool InputSession::refresh() {
  syncWeTypeT9Configuration();
  RefreshSnapshot previous{result_, t9Choices_, t9FastOffer_};
  engine_.setLeftContext(compositionContext());

  t9Choices_.clear();
  bool cancelled = false;
  if (raw_.empty()) {
    result_ = CompositionResult::empty;
  } else {
    switch (layout_) {
      case Layout::pinyin9:
        cancelled = !queryNineKey();
        break;
      case Layout::handwriting:
        result_ = CompositionResult::empty;
        break;
      case Layout::pinyin26: {
        QueryOutcome outcome;
        if (wubi_ && engine_.wubiTable()) {
          outcome = queryWubi(*engine_.wubiTable());
        } else if (shuangpin_) {
          outcome = queryShuangpin(*shuangpin_);
        } else {
          QueryRequest request = requestFor(raw_, QueryRequest::Mode::pinyin);
          request.touchHints = touchHintsForEngine();
          outcome = engine_.query(request);
        }
        result_ = std::move(outcome.result);
        cancelled = outcome.cancelled;
        break;
      }
    }
  }

  // A query stopped by the engine worker's token has no answer: the bar keeps the previous one,
  // and nothing is remembered for Backspace.
  if (cancelled) {
    result_ = std::move(previous.result);
    t9Choices_ = std::move(previous.t9Choices);
    t9FastOffer_ = std::move(previous.t9FastOffer);
    return false;
  }
  resultRaw_ = raw_;
  dropUndisplayable();
  applyDeferredStages();
  return true;
}

void InputSession::dropUndisplayable() {
  if (!displayable_) return;
  std::erase_if(result_.candidates,
                [this](const Candidate& candidate) { return !displayable_(candidate.text); });
}

std::string InputSession::compositionContext() const { return leftContext_ + joinedTexts(picks_); }

bool InputSession::queryNineKey() {
  QueryOutcome outcome = engine_.query(requestFor(raw_, QueryRequest::Mode::nineKey));
  if (outcome.cancelled) return false;
  result_ = std::move(outcome.result);
  engine_.applyWeTypeT9Order(result_, raw_);
  t9Choices_ = std::move(outcome.t9Choices);
  return true;
}

QueryOutcome InputSession::queryShuangpin(ShuangpinScheme scheme) {
  const auto conversion = scheme.convert(raw_);
  // Typo edges and extra whole-input alternatives would second-guess keys that the scheme has
  // already read exactly.
  QueryRequest request = requestFor(conversion.pinyin, QueryRequest::Mode::pinyin);
  request.typoEdges = false;
  request.alternatives = false;
  QueryOutcome outcome = engine_.query(request);
  CompositionResult& answer = outcome.result;

  // Picks consume typed keys, not the pinyin letters the query counted.
  const int64_t keys = unitCount(raw_);
  for (auto& candidate : answer.candidates) {
    const auto boundary = std::ranges::find_if(
        conversion.boundaries,
        [&](const ShuangpinScheme::Boundary& b) { return b.letters >= candidate.consumed; });
    candidate.consumed = boundary != conversion.boundaries.end() ? boundary->keys : keys;
  }
  return outcome;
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
