#pragma once

#include <functional>

#include "MacIME/Panels/ModelObservers.h"

namespace torvik {

// The selection bar's state: the six buttons' actions, which the controller sets once, and
// whether the speak button shows. Main thread.
class SelectionBarModel {
 public:
  std::function<void()> onTranslate;
  std::function<void()> onAsk;
  std::function<void()> onReply;
  std::function<void()> onSummary;
  std::function<void()> onSpeak;
  std::function<void()> onCopy;

  [[nodiscard]] bool canSpeak() const { return canSpeak_; }
  void setCanSpeak(bool value) { observers_.assign(canSpeak_, value); }

  [[nodiscard]] ModelObservers& observers() { return observers_; }

 private:
  bool canSpeak_ = false;
  ModelObservers observers_;
};

}  // namespace torvik
