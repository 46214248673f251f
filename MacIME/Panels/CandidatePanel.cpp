#include "MacIME/Panels/CandidatePanel.h"

#include <utility>

#include "MacIME/Panels/PanelSettings.h"
#include "MacIME/Panels/QtTextMeasurer.h"

namespace torvik {

std::shared_ptr<const CandidateBarView> CandidatePanel::makeView() {
  return std::make_shared<const CandidateBarView>(QtTextMeasurer::shared(), panelTranslateTarget,
                                                  panelCommandKeyName);
}

CandidatePanel::CandidatePanel(CandidateModel& model, std::shared_ptr<const CandidateBarView> view)
    : view_(view ? std::move(view) : makeView()) {
  auto widget = std::make_unique<CandidateBarWidget>(model, view_);
  widget_ = widget.get();
  panel_ = std::make_unique<FloatingPanel>(std::move(widget));
  panel_->setWindowTitle(QStringLiteral("Torvik candidates"));
}

}  // namespace torvik
