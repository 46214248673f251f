#pragma once

#include <memory>

#include "MacIME/SelectionBar/SelectionBarModel.h"
#include "MacIME/SelectionBar/SelectionPanels.h"

namespace torvik {

class FloatingPanel;

// The selection bar's window: a floating panel (never focused, over other windows) hosting
// SelectionBarWidget. Main thread, with a QApplication.
class SelectionBarPanel final : public SelectionBarWindow {
 public:
  explicit SelectionBarPanel(SelectionBarModel& model);
  ~SelectionBarPanel() override;

  void show(const platform::Rect& anchor, double gap, bool preferAbove) override;
  void orderOut() override;
  [[nodiscard]] bool visible() const override;
  [[nodiscard]] platform::Rect frame() const override;

  [[nodiscard]] FloatingPanel& panel() { return *panel_; }

 private:
  std::unique_ptr<FloatingPanel> panel_;
};

}  // namespace torvik
