#pragma once

#include <memory>

#include "MacIME/Panels/CandidateBarView.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/FloatingPanel.h"

namespace torvik {

// The input method's candidate bar, as the input controller keeps it for the life of the
// process: the measuring and drawing rules over the panels' real font, and the floating panel
// that hosts the bar's widget over the one CandidateModel.
//
// The controller's side, in short: fill the model (setItems, setSelected, ... ; the view redraws
// on every change), fit pages with view().fitCount() and rows with view().rowFitsGrid(), set the
// model's minWidth, then panel().show(caret, {.gap = 6}) to place the bar under the caret (kept
// where the user dragged it), and panel().orderOut() to close it. isVisible() tells whether it
// shows. The model's callbacks are the controller's to set.
//
// Main thread; needs a QApplication.
class CandidatePanel {
 public:
  // `model` must outlive the panel. Null `view`: the panels' real font with the translate target
  // from the shared settings (panelTranslateTarget()).
  explicit CandidatePanel(CandidateModel& model,
                          std::shared_ptr<const CandidateBarView> view = nullptr);

  [[nodiscard]] const CandidateBarView& view() const { return *view_; }
  [[nodiscard]] FloatingPanel& panel() { return *panel_; }
  [[nodiscard]] CandidateBarWidget& widget() { return *widget_; }
  [[nodiscard]] bool isVisible() const { return panel_->isVisible(); }

  // The bar view over the panels' real font (QtTextMeasurer::shared()) and the shared settings.
  [[nodiscard]] static std::shared_ptr<const CandidateBarView> makeView();

 private:
  std::shared_ptr<const CandidateBarView> view_;
  CandidateBarWidget* widget_ = nullptr;  // owned by panel_
  std::unique_ptr<FloatingPanel> panel_;
};

}  // namespace torvik
