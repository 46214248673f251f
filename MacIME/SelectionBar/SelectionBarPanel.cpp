#include "MacIME/SelectionBar/SelectionBarPanel.h"

#include "MacIME/Panels/FloatingPanel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/SelectionBar/SelectionBarWidget.h"

namespace torvik {

SelectionBarPanel::SelectionBarPanel(SelectionBarModel& model)
    : panel_(std::make_unique<FloatingPanel>(
          std::make_unique<SelectionBarWidget>(model, QtTextMeasurer::shared()))) {
  panel_->setWindowTitle("torvik-selection-bar");
}

SelectionBarPanel::~SelectionBarPanel() = default;

void SelectionBarPanel::show(const platform::Rect& anchor, double gap, bool preferAbove) {
  panel_->show(anchor, {.gap = gap, .preferAbove = preferAbove, .leading = 0});
}

void SelectionBarPanel::orderOut() { panel_->orderOut(); }
bool SelectionBarPanel::visible() const { return panel_->isVisible(); }
platform::Rect SelectionBarPanel::frame() const { return panel_->desktopFrame(); }

}  // namespace torvik
