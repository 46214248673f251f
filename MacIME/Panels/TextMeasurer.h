#pragma once

#include <string_view>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelDrawing.h"

namespace torvik {

// Vertical metrics of one line of text in points: the line spans `ascent` above the baseline and
// `descent` below it.
struct LineMetrics {
  double ascent = 0;
  double descent = 0;
  [[nodiscard]] double height() const { return ascent + descent; }
  friend bool operator==(const LineMetrics&, const LineMetrics&) = default;
};

// Measures text and symbol images in the panels' font, so that layout rules are plain functions
// of these numbers. The window layer's measurer reads the real font; tests give exact widths.
// Sizes are font sizes in points. Called on the main thread.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  // The advance width of the text laid out on one line, in points, not rounded.
  [[nodiscard]] virtual double width(std::string_view text, double size,
                                     FontWeight weight) const = 0;

  [[nodiscard]] virtual LineMetrics lineMetrics(double size, FontWeight weight) const = 0;

  // The size of the named symbol image drawn at that font size; names the window layer does not
  // know measure as an empty size.
  [[nodiscard]] virtual Size symbolSize(std::string_view name, double size,
                                        FontWeight weight) const = 0;
};

}  // namespace torvik
