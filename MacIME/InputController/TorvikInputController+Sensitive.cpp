#include <chrono>
#include <cmath>

#include "Foundation/Logger.h"
#include "IMECore/InputSession/InputSession.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/SensitiveInput.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

using platform::Public;

// How long the first key waits for a background check still under way.
constexpr double kFirstKeyWait = 0.35;

// Checks run on the concurrent global queue: they may overlap (only the newest generation is
// applied), so one stuck accessibility request never holds up the next check.
platform::DispatchQueue& sensitiveQueue() { return platform::globalQueue(); }

int64_t milliseconds(double seconds) {
  const double ms = std::floor(seconds * 1000.0);
  return std::isfinite(ms) && ms > 0 ? static_cast<int64_t>(ms) : 0;
}

}  // namespace

void TorvikInputController::refreshSensitive() {
  if (!isActivated_) return;
  const int64_t generation = ++sensitiveCheckGeneration_;
  sensitiveCheckPending_ = true;
  auto result = std::make_shared<SensitiveResult>();
  sensitiveInFlight_ = result;
  // What the client declares is read here, on the main thread; the accessibility queries run in
  // the background.
  std::optional<imk::TextClient::ContentPurpose> purpose;
  if (auto* c = client()) purpose = c->contentPurpose();
  sensitiveQueue().async([weak = weakSelf(), result, purpose, generation] {
    const auto start = std::chrono::steady_clock::now();
    auto verdict = SensitiveInput::check(purpose);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result->sensitive = verdict.sensitive;
    result->why = verdict.why;
    result->timedOut = verdict.timedOut;
    result->done.release();
    platform::mainQueue().async([weak, verdict, generation, took] {
      auto self = weak.lock();
      if (!self || !self->isActivated_ || self->sensitiveCheckGeneration_ != generation) return;
      self->sensitiveCheckPending_ = false;
      if (took >= 0.05)
        macLog().info("敏感输入框检查耗时 {}ms（后台）", Public(milliseconds(took)));
      self->sensitiveUndecided_ = verdict.timedOut;
      self->applySensitive(verdict.sensitive, verdict.why);
    });
  });
}

void TorvikInputController::recheckSensitive() {
  if (!isActivated_ || sensitiveRecheckInFlight_) return;
  sensitiveRecheckInFlight_ = true;
  // Not raised: a check started, settled or dropped after this one raises it and wins.
  const int64_t generation = sensitiveCheckGeneration_;
  std::optional<imk::TextClient::ContentPurpose> purpose;
  if (auto* c = client()) purpose = c->contentPurpose();
  sensitiveQueue().async([weak = weakSelf(), purpose, generation] {
    auto verdict = SensitiveInput::check(purpose);
    platform::mainQueue().async([weak, verdict, generation] {
      auto self = weak.lock();
      if (!self) return;
      self->sensitiveRecheckInFlight_ = false;
      if (!self->isActivated_ || self->sensitiveCheckGeneration_ != generation) return;
      self->sensitiveUndecided_ = verdict.timedOut;
      self->applySensitive(verdict.sensitive, verdict.why);
    });
  });
}

void TorvikInputController::resolveSensitiveBeforeKey() {
  if (!sensitiveCheckPending_) {
    // A field kept out only because the accessibility service was slow is looked at again, in
    // the background: one slow answer must not keep an ordinary field from the input method
    // until it loses the focus. Its keys meanwhile stay untouched, and do not wait.
    if (sensitiveUndecided_) recheckSensitive();
    return;
  }
  ++sensitiveCheckGeneration_;
  sensitiveCheckPending_ = false;
  const double start = monotonicNow();
  SensitiveInput::Verdict verdict;
  bool timedOut = false;
  if (sensitiveInFlight_) {
    if (sensitiveInFlight_->done.try_acquire_for(std::chrono::duration<double>(kFirstKeyWait))) {
      verdict = {sensitiveInFlight_->sensitive, sensitiveInFlight_->why,
                 sensitiveInFlight_->timedOut};
    } else {
      // Undecided: this key is kept away from the composition rather than converted and learned
      // on a guess; a new check decides for the keys after it.
      verdict = {true, "辅助功能响应超时（首键）", true};
      timedOut = true;
    }
  } else {
    std::optional<imk::TextClient::ContentPurpose> purpose;
    if (auto* c = client()) purpose = c->contentPurpose();
    verdict = SensitiveInput::check(purpose);
  }
  sensitiveInFlight_.reset();
  const double took = monotonicNow() - start;
  if (took >= 0.05) macLog().info("敏感输入框检查耗时 {}ms（首键）", Public(milliseconds(took)));
  sensitiveUndecided_ = verdict.timedOut;
  applySensitive(verdict.sensitive, verdict.why);
  if (timedOut) refreshSensitive();
}

void TorvikInputController::applySensitive(bool sensitive, std::string_view why) {
  if (sensitive == sensitive_) return;
  sensitive_ = sensitive;
  if (sensitive) {
    enterSensitive(why);
  } else {
    macLog().info("敏感输入框：离开");
  }
}

void TorvikInputController::enterSensitive(std::string_view why) {
  macLog().info("敏感输入框：{}，输入法不碰（不组字、不学词、不记、不传）", Public(why));
  if (auto* s = session(); s && s->isComposing()) endComposingAsTyped("原样上屏");
  if (auto* s = session()) s->endChain(false);
  hideCandidates("敏感输入框");
  typedTail_.clear();
  draft_.clear();
  sentence_.clear();
  sentenceStartRect_.reset();
  InTextFeatures::shared().resetController(*this);
  InTextFeatures::shared().cancelPendingTranslation(*this);
  InTextFeatures::shared().orderOutTranslationPanel();
  if (active().get() == this) InTextFeatures::shared().leaveChatInput("敏感输入框");
}

}  // namespace torvik
