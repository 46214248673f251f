#pragma once

#include <functional>

#include "MacIME/Panels/ModelObservers.h"

namespace torvik {

// The screenshot bar's state: the six buttons' actions, which the bar's controller sets once,
// and whether one of them is capturing or recognising (the bar then shows an hourglass; the
// buttons stay live). An unset action makes its button do nothing. Main thread.
class ScreenshotBarModel {
 public:
  std::function<void()> onTranslate;
  std::function<void()> onImage;
  std::function<void()> onAsk;
  std::function<void()> onExtract;
  std::function<void()> onSummary;
  std::function<void()> onClose;

  [[nodiscard]] bool busy() const { return busy_; }
  void setBusy(bool value) { observers_.assign(busy_, value); }

  [[nodiscard]] ModelObservers& observers() { return observers_; }

 private:
  bool busy_ = false;
  ModelObservers observers_;
};

}  // namespace torvik
