#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Where a text too long for its room loses characters, replaced by one "…".
enum class Elide { head, middle, tail };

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

  // The text on one line within `width` points: the text itself when it fits, else cut at the
  // head, middle or tail with "…" in the cut's place (just "…" when even one character beside it
  // does not fit). Line breaks in the text count as spaces. The base rule cuts between
  // characters, measured with width(); the window layer's measurer uses the real text layout.
  [[nodiscard]] virtual std::string elided(std::string_view text, double size, FontWeight weight,
                                           double width, Elide mode) const;

  // The text broken into lines no wider than `width` points (a line break in the text always
  // breaks), at most `maxLines` lines (0 or less: no limit). A text that needs more lines is cut
  // with "…": with Elide::tail the last line ends with it, with Elide::head the first line starts
  // with it and the text's end stays visible (Elide::middle counts as tail). An empty text is no
  // lines. The base rule breaks after white space where it can, else between characters; the
  // window layer's measurer uses the real text layout.
  [[nodiscard]] virtual std::vector<std::string> wrapped(std::string_view text, double size,
                                                         FontWeight weight, double width,
                                                         int maxLines, Elide cut) const;
};

}  // namespace torvik
