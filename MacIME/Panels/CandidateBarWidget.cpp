#include "MacIME/Panels/CandidateBarWidget.h"

#include <string>
#include <utility>

#include "MacIME/Panels/PanelSettings.h"

namespace torvik {

CandidateBarWidget::CandidateBarWidget(CandidateModel& model,
                                       std::shared_ptr<const CandidateBarView> view,
                                       QWidget* parent)
    : PanelDrawingView(parent), model_(model), view_(std::move(view)) {
  observer_ = model_.addObserver([this] { invalidate(); });
  resize(sizeHint());
}

CandidateBarWidget::~CandidateBarWidget() { model_.removeObserver(observer_); }

PanelDrawing CandidateBarWidget::makeDrawing(const std::optional<RegionKey>& hovered) const {
  return view_->draw(model_, hovered);
}

void CandidateBarWidget::activate(const HitRegion& region) {
  switch (region.key.action) {
    case RegionAction::pick:
      if (model_.onPick) model_.onPick(region.id);
      break;
    case RegionAction::toggleExpand:
      if (model_.onToggleExpand) model_.onToggleExpand();
      break;
    case RegionAction::languageMenu:
      if (model_.onLanguageMenu) model_.onLanguageMenu(region.rect);
      break;
    case RegionAction::speakGloss:
      if (model_.onSpeakGloss) model_.onSpeakGloss(region.id);
      break;
    default:  // the bar draws no other regions
      break;
  }
}

CommandHintWidget::CommandHintWidget(CommandHint::Kind kind, std::function<LearningPair()> pair,
                                     std::shared_ptr<const TextMeasurer> measurer, QWidget* parent)
    : PanelDrawingView(parent),
      kind_(kind),
      pair_(std::move(pair)),
      measurer_(std::move(measurer)) {
  resize(sizeHint());
}

PanelDrawing CommandHintWidget::makeDrawing(const std::optional<RegionKey>&) const {
  const LearningPair pair = pair_ ? pair_() : LearningPair::defaultPair();
  const std::string key = panelCommandKeyName();
  return CommandHint::draw(key, CommandHint::title(kind_, pair),
                           CommandHint::help(kind_, pair, key), *measurer_);
}

}  // namespace torvik
