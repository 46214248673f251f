#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

namespace torvik {

// The short self-closing hint: a plain popup window (not movable) that shows one line of
// semibold text under a rectangle (HintView) and closes itself after a while. Every call makes
// its own window and closes the earlier hints it would cover; hints elsewhere stay. Main thread;
// the closing runs on the main queue.
class HintPanel final : public QWidget {
 public:
  // Shows `text` at `fontSize` under `below` (y-up desktop points) for `duration` seconds, then
  // closes and deletes the window. The result points to the window until then (for tests and
  // previews). Null `measurer`: QtTextMeasurer::shared().
  static HintPanel* showHint(const std::string& text, const Rect& below, double fontSize,
                             double duration,
                             std::shared_ptr<const TextMeasurer> measurer = nullptr);

  [[nodiscard]] const PanelDrawing& drawing() const { return drawing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  explicit HintPanel(PanelDrawing drawing);

  PanelDrawing drawing_;
};

}  // namespace torvik
