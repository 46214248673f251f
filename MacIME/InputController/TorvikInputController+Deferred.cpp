#include <chrono>
#include <cmath>

#include "Foundation/Logger.h"
#include "Foundation/Utf8.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/Text/Text.h"
#include "MacIME/InputController/ControllerSeams.h"
#include "MacIME/InputController/TorvikInputController.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacEngineWorker.h"
#include "MacIME/MacServices/MacSettings.h"

namespace torvik {
namespace {

using platform::Public;

// The frame the candidate computation paces itself to: at most one computation per 16 ms.
constexpr double kFrame = 0.016;

int64_t wholeMilliseconds(double seconds) {
  const double ms = std::floor(seconds * 1000.0);
  if (!std::isfinite(ms) || ms < 0) return 0;
  return static_cast<int64_t>(std::min(ms, 9.0e18));
}

int64_t rawCount(const InputSession& session) {
  return static_cast<int64_t>(text::characterCount(session.raw()));
}

}  // namespace

void TorvikInputController::typeLetter(std::string_view letter) {
  auto* s = session();
  if (!s) return;
  if (MacSettings::shared().d().boolean("syncTyping") || wubiActive()) {
    s->input(letter);
    refresh(true);
    return;
  }
  const int64_t before = rawCount(*s);
  s->inputDeferred(letter);
  const int64_t after = rawCount(*s);
  if (after <= before) return;

  shownDisplay_ += letter;
  // From 16 letters on, a pending computation shows the letter itself: the marked-text update
  // costs more than the key is worth while the computation is about to redraw it anyway.
  if (after < 16 || !pendingCompute_) setMarkedDisplay(shownDisplay_);
  if (pendingCompute_) return;

  pendingCompute_ = true;
  double delay = lastComputeAt_ + kFrame - monotonicNow();
  if (!(delay > 0)) delay = 0;
  const double queuedAt = monotonicNow();
  platform::mainQueue().asyncAfter(delay, [weak = weakSelf(), queuedAt, delay] {
    if (auto self = weak.lock()) self->runPendingCompute(queuedAt, delay);
  });
}

void TorvikInputController::runPendingCompute(double queuedAt, double expectedDelay) {
  if (!pendingCompute_) return;
  auto* s = session();
  if (!s) return;
  const double start = monotonicNow();
  const int64_t late = wholeMilliseconds(start - queuedAt - expectedDelay);
  if (late >= 150) macLog().info("候选任务排队耗时 {}ms", Public(late));

  const int64_t letters = rawCount(*s);
  pendingCompute_ = false;
  clearEngineDeferral();
  s->refreshCandidates();
  clearEngineDeferral();
  const double queried = monotonicNow();
  refresh(true);
  const double end = monotonicNow();

  lastComputeAt_ = end;
  const int64_t total = wholeMilliseconds(end - start);
  if (total >= 150) {
    const int64_t query = wholeMilliseconds(queried - start);
    macLog().info("候选快算耗时 {}ms：查询 {}ms，界面 {}ms，拼音长度 {}", Public(total),
                  Public(query), Public(total - query), Public(letters));
  }
}

void TorvikInputController::flushPending(bool refreshUI) {
  auto* s = session();
  if (!s || !pendingCompute_) return;
  pendingCompute_ = false;
  clearEngineDeferral();
  s->refreshCandidates();
  clearEngineDeferral();
  if (refreshUI) refresh(true);
}

void TorvikInputController::cancelPending() {
  pendingCompute_ = false;
  shownDisplay_.clear();
  markedDisplay_.clear();
  lastComputeAt_ = -1e300;
}

void TorvikInputController::setMarkedDisplay(std::string_view text) {
  if (text == markedDisplay_) return;
  auto* c = client();
  if (!c) return;
  const double start = monotonicNow();
  const auto caret = static_cast<int64_t>(platform::utf8::utf16Length(text));
  c->setMarkedText(text, {caret, 0}, {imk::kNotFound, 0});
  const int64_t ms = wholeMilliseconds(monotonicNow() - start);
  if (ms >= 100) {
    macLog().info("输入框更新拼音耗时 {}ms，拼音长度 {}", Public(ms),
                  Public(static_cast<int64_t>(text::characterCount(text))));
  }
  markedDisplay_ = std::string(text);
}

void TorvikInputController::scheduleCloudSuggest() {
  if (cloudSuggestWork_) cloudSuggestWork_->cancel();
  cloudSuggestWork_.reset();
  if (sensitive_) return;
  auto* s = session();
  if (!s) return;
  if (s->raw().empty() || !s->picks().empty() || s->shuangpin() || wubiActive()) return;
  // The connection opens with the first letters composed, a few keys ahead of the first query.
  // Not at activation: a field may turn out to be a password field only after it (Qt says so in
  // a second update), and a sensitive field's keys never reach a composition.
  if (!cloudSuggestWarm_) {
    cloudSuggestWarm_ = true;
    OnlineSuggestions::shared().warmUp();
  }
  if (!OnlineSuggestions::shared().shouldQuery(s->raw())) return;
  const auto& store = MacSettings::shared().d();
  double delay = 0.1;
  if (auto value = store.object("cloudSuggestDelay")) {
    if (std::holds_alternative<double>(*value) || std::holds_alternative<int64_t>(*value)) {
      delay = store.doubleValue("cloudSuggestDelay");
    }
  }
  // Every refresh comes through here first, so the request leaves only once the composition has
  // stood still for the delay.
  cloudSuggestWork_ = platform::mainQueue().asyncAfter(delay, [weak = weakSelf(), key = s->raw()] {
    auto self = weak.lock();
    if (!self || self->pendingCompute_) return;
    auto* s = self->session();
    if (!s || s->raw() != key) return;
    const double start = self->monotonicNow();
    OnlineSuggestions::shared().query(
        key, [weak, key, start](int64_t hits, OnlineSuggestions::Timing t, bool timedOut) {
          auto format = [](double ms) { return std::to_string(std::llround(ms)); };
          const auto letters = static_cast<int64_t>(key.size());
          if (timedOut) {
            macLog().info("雲候选：超时 {}ms，拼音 {} 个字母", Public(format(t.total)),
                          Public(letters));
            return;
          }
          macLog().info(
              "雲候选：{} 个，总 {}ms = DNS {} + 连接 {}（TLS {}）+ 等回包 {}（服务端查词 {}），"
              "连线重用 {}",
              Public(hits), Public(format(t.total)), Public(format(t.dns)),
              Public(format(t.connect)), Public(format(t.tls)), Public(format(t.wait)),
              Public(format(t.server)), Public(t.reused));
          if (hits == 0) return;
          auto self = weak.lock();
          if (!self) return;
          auto* s = self->session();
          auto* engine = self->engine();
          if (!s || s->raw() != key || !engine) return;
          MacEngineWorker::shared().async([s, key, weak, start](const auto& token) {
            if (s->raw() != key) return;
            if (!s->refreshCandidates(token)) return;
            platform::mainQueue().async([weak, key, start] {
              auto self = weak.lock();
              if (!self || self->pendingCompute_) return;
              auto* s = self->session();
              if (!s || s->raw() != key) return;
              self->refresh(true);
              macLog().info("雲候选：从发出到显示 {}ms",
                            Public(wholeMilliseconds(self->monotonicNow() - start)));
            });
          });
        });
  });
}

}  // namespace torvik
