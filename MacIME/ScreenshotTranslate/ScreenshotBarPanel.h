#pragma once

#include <memory>

#include "MacIME/ScreenshotTranslate/ScreenshotBar.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarModel.h"

namespace torvik {

class FloatingPanel;

// The screenshot bar's window: a floating panel (never focused, over other windows and other
// tools' selection overlays) hosting ScreenshotBarWidget. Main thread, with a QApplication.
class ScreenshotBarPanel final : public ScreenshotBarWindow {
 public:
  explicit ScreenshotBarPanel(ScreenshotBarModel& model);
  ~ScreenshotBarPanel() override;

  void show(const platform::Rect& anchor, double gap, bool preferAbove) override;
  void orderOut() override;
  [[nodiscard]] bool visible() const override;
  [[nodiscard]] platform::Rect frame() const override;

  [[nodiscard]] FloatingPanel& panel() { return *panel_; }

 private:
  std::unique_ptr<FloatingPanel> panel_;
};

}  // namespace torvik
