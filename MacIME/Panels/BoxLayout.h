#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MacIME/Panels/PanelDrawing.h"
#include "MacIME/Panels/TextMeasurer.h"

// A few stacking rules for the panel views' layouts: boxes with a size and text baselines that
// know how to put their drawing at a given top-left corner. Internal to the panels' layouts.
namespace torvik::box {

inline constexpr double kUnlimited = std::numeric_limits<double>::infinity();

struct Box {
  Size size{};
  // Distances from the top to the first and the last text baseline inside.
  double firstBaseline = 0;
  double lastBaseline = 0;
  // Appends the drawing with the box's top-left corner at the given point. Null: draws nothing.
  std::function<void(Point topLeft, PanelDrawing& out)> emit{};
};

enum class Align { center, firstBaseline, lastBaseline, top };

// The width a layout gives a text: the measured width raised to the next whole point.
[[nodiscard]] double textWidth(const TextMeasurer& measurer, std::string_view text, double size,
                               FontWeight weight);

struct TextStyle {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  PanelColor color{};
  double maxWidth = kUnlimited;  // a longer text is cut with "…" when painted
  bool underline = false;
};

[[nodiscard]] Box text(const TextMeasurer& measurer, std::string text, const TextStyle& style);
// One line at its natural width up to `maxWidth`, a longer text cut at the head, middle or tail
// (TextMeasurer::elided).
[[nodiscard]] Box line(const TextMeasurer& measurer, std::string_view text, const TextStyle& style,
                       double maxWidth, Elide elide);
// The text wrapped into lines of `width` (TextMeasurer::wrapped), at most `maxLines` (0: no
// limit), the cut marked at `cut`; the box is as tall as its lines and `width` wide, or with
// `hug` as wide as its widest line (so that what follows it sits right after a short text).
[[nodiscard]] Box paragraph(const TextMeasurer& measurer, std::string_view text,
                            const TextStyle& style, double width, int maxLines = 0,
                            Elide cut = Elide::tail, bool hug = false);
[[nodiscard]] Box symbol(const TextMeasurer& measurer, std::string name, double size,
                         FontWeight weight, PanelColor color);
// An empty box of the given size.
[[nodiscard]] Box spacer(Size size);

[[nodiscard]] Box padded(Box box, double top, double left, double bottom, double right);
[[nodiscard]] inline Box padded(Box box, double all) {
  return padded(std::move(box), all, all, all, all);
}
// The box in a frame of exactly `width`, its content at the leading edge.
[[nodiscard]] Box fixedWidth(Box box, double width);
// The box centred in a frame of `size` (a dimension of 0 keeps the box's own).
[[nodiscard]] Box centered(Box box, Size size);

[[nodiscard]] Box hstack(std::vector<Box> children, double spacing, Align align);
// Leading-aligned column.
[[nodiscard]] Box vstack(std::vector<Box> children, double spacing);
// A column whose children are centred on its middle.
[[nodiscard]] Box centeredColumn(std::vector<Box> children, double spacing);
// A row of `leading`, a flexible gap and `trailing` (absent when its size is empty and it draws
// nothing), centred vertically, `spacing` on each side of the gap, stretched to `width` when
// that is wider than the row's natural width.
[[nodiscard]] Box spread(Box leading, std::optional<Box> trailing, double spacing, double width);

// Draws a rounded rectangle over the whole box behind its content (`lineWidth` 0: filled; else
// stroked inside the box's edge).
[[nodiscard]] Box background(Box box, double radius, PanelColor color, double lineWidth = 0);
// The same, drawn over the content.
[[nodiscard]] Box overlay(Box box, double radius, PanelColor color, double lineWidth);
// Makes the whole box a region; regions inside the content lie over it.
[[nodiscard]] Box region(Box box, HitRegion proto);
// Draws the content only inside a rounded rectangle over the whole box.
[[nodiscard]] Box clipped(Box box, double radius);
// A picture stretched to `size`, clipped to corners of `radius`.
[[nodiscard]] Box image(std::shared_ptr<const PanelImage> picture, Size size, double radius);

// The drawing of a root box: its size, and its content with its top-left corner at (0, 0).
[[nodiscard]] PanelDrawing drawing(Box root);

// The translucent backdrop of the cards and reply panels, behind the content, in a rounded
// rectangle of `radius`. X11 offers no blur of what lies behind a window, so a nearly opaque
// fill of the window background stands in for it.
inline constexpr PanelColor kVisualEffectFill{ColorRole::windowBackground, 0.96};
[[nodiscard]] Box visualEffect(Box box, double radius);

// The Command key's keycap that the translate-language button and the command hint share: the
// key's printed name (KeyNames: "Super" or "Alt") at 11 semibold in `textColor`, padded 4 left and
// right and 1 top and bottom, in a 1-point outline of radius 3 in the secondary colour at half
// opacity.
[[nodiscard]] Box commandKeycap(const TextMeasurer& measurer, PanelColor textColor,
                                std::string_view keyName);

}  // namespace torvik::box
