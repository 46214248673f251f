#pragma once

#include <cstdint>
#include <memory>

#include "MacIME/Panels/CandidateBarView.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/PanelDrawingView.h"

namespace torvik {

// The candidate bar on screen: draws the model through CandidateBarView and redraws on every
// change of it. Clicks go to the model's callbacks: a cell to onPick, a chevron to
// onToggleExpand, the language button to onLanguageMenu (with its frame in this widget's
// coordinates) and a gloss label to onSpeakGloss; the widget never writes the model.
//
// `model` must outlive the widget. Main thread.
class CandidateBarWidget final : public PanelDrawingView {
 public:
  CandidateBarWidget(CandidateModel& model, std::shared_ptr<const CandidateBarView> view,
                     QWidget* parent = nullptr);
  ~CandidateBarWidget() override;

  [[nodiscard]] const CandidateBarView& view() const { return *view_; }

 protected:
  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const override;
  void activate(const HitRegion& region) override;

 private:
  CandidateModel& model_;
  std::shared_ptr<const CandidateBarView> view_;
  uint64_t observer_ = 0;
};

// The command hint on its own (the Command key's keycap and the title of a kind), for the places
// that offer it. The learning pair and the key's name are read when the texts are made.
class CommandHintWidget final : public PanelDrawingView {
 public:
  CommandHintWidget(CommandHint::Kind kind, std::function<LearningPair()> pair,
                    std::shared_ptr<const TextMeasurer> measurer, QWidget* parent = nullptr);

 protected:
  [[nodiscard]] PanelDrawing makeDrawing(const std::optional<RegionKey>& hovered) const override;
  void activate(const HitRegion&) override {}

 private:
  CommandHint::Kind kind_;
  std::function<LearningPair()> pair_;
  std::shared_ptr<const TextMeasurer> measurer_;
};

}  // namespace torvik
