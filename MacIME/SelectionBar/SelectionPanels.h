#pragma once

#include <optional>
#include <string>

#include "Foundation/Geometry.h"

namespace torvik {

// The two windows the selection controller shows, as it uses them: the bar it places next to a
// selection, and the card the bar's buttons open. The Qt ones are in SelectionBarPanel.h and the
// card's own module; tests give fakes. Frames are y-up desktop points. Main thread.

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

// What the bar's buttons open: the translate card in one of its modes.
class SelectionCard {
 public:
  enum class Mode { translate, reply, summary, extract };
  virtual ~SelectionCard() = default;
  // Opens the card for `source` with `title` (already in the interface language) below `anchor`
  // and starts its work; `replaceable`: the result may be written back over the selection.
  virtual void showCard(const std::string& source, const std::string& title,
                        const platform::Rect& anchor, Mode mode, bool replaceable) = 0;
  virtual void closeCard() = 0;
  [[nodiscard]] virtual bool visible() const = 0;
  [[nodiscard]] virtual platform::Rect frame() const = 0;
};

}  // namespace torvik
