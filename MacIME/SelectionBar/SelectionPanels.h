#pragma once

#include "Foundation/Geometry.h"

namespace torvik {

// The selection bar's window, as the selection controller uses it (the card it opens is
// TranslateCardFlows). The Qt one is SelectionBarPanel; tests give a fake. Frames are y-up
// desktop points. Main thread.

class SelectionBarWindow {
 public:
  virtual ~SelectionBarWindow() = default;
  // Sizes the bar to its content and shows it `gap` points below `anchor` (above it with
  // `preferAbove`, each when it fits on that screen), never activating it.
  virtual void show(const platform::Rect& anchor, double gap, bool preferAbove) = 0;
  virtual void orderOut() = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual platform::Rect frame() const = 0;
};

}  // namespace torvik
