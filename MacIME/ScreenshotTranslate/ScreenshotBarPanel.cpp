#include "MacIME/ScreenshotTranslate/ScreenshotBarPanel.h"

#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/ScreenshotTranslate/ScreenshotBarWidget.h"

namespace torvik {

ScreenshotBarPanel::ScreenshotBarPanel(ScreenshotBarModel& model)
    : panel_(std::make_unique<FloatingPanel>(
          std::make_unique<ScreenshotBarWidget>(model, QtTextMeasurer::shared()))) {
  panel_->setWindowTitle("torvik-screenshot-bar");
}

ScreenshotBarPanel::~ScreenshotBarPanel() = default;

void ScreenshotBarPanel::show(const platform::Rect& anchor, double gap, bool preferAbove) {
  panel_->show(anchor, {.gap = gap, .preferAbove = preferAbove, .leading = 0});
}

void ScreenshotBarPanel::orderOut() { panel_->orderOut(); }
bool ScreenshotBarPanel::visible() const { return panel_->isVisible(); }
platform::Rect ScreenshotBarPanel::frame() const { return panel_->desktopFrame(); }

}  // namespace torvik
