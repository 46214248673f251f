#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "MacIME/Panels/DesktopGeometry.h"
#include "MacIME/Panels/PanelImage.h"

namespace torvik {

// What the panel views draw, as plain values: a list of shapes, texts and symbol images in the
// view's own coordinates, plus the rectangles that react to the pointer. A view's layout builds
// one; the window layer paints it and routes clicks and hovering through it. Nothing here
// touches a window system, so layouts are tested without a display.
//
// View coordinates: points, origin at the top-left corner of the view, y growing downwards (the
// convention of the hosted content; screen placement uses y-up desktop points).

// The accent colour of every panel view (a green), sRGB components from 0 to 1.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
inline constexpr Rgba brand{0.13, 0.66, 0.43, 1.0};

// A colour by role, resolved by the window layer from the desktop's palette: primary, secondary
// and tertiary text, the text and window backgrounds, fixed white and black, clear, and `brand`.
enum class ColorRole {
  primary,
  secondary,
  textBackground,
  windowBackground,
  white,
  clear,
  brand,
  tertiary,
  black
};

struct PanelColor {
  ColorRole role = ColorRole::primary;
  double opacity = 1;
  friend bool operator==(const PanelColor&, const PanelColor&) = default;
};

enum class FontWeight { regular, semibold, medium, bold };

// A rounded rectangle, filled, or stroked with `lineWidth` centred on its outline when that is
// above 0. A radius of 0 gives square corners. `rotation` turns it about its centre, in degrees,
// positive clockwise on the screen.
struct ShapeItem {
  Rect rect{};
  double radius = 0;
  PanelColor color{};
  double lineWidth = 0;
  double rotation = 0;
  friend bool operator==(const ShapeItem&, const ShapeItem&) = default;
};

// One line of text whose left end sits at `baselineOrigin`. `box` is the space the layout gave
// it (top-left, width, line height); a text wider than the box is cut at its end with "…".
struct TextItem {
  std::string text{};
  Point baselineOrigin{};
  Rect box{};
  double fontSize = 13;
  FontWeight weight = FontWeight::regular;
  PanelColor color{};
  bool underline = false;
  friend bool operator==(const TextItem&, const TextItem&) = default;
};

// A symbol image by name ("chevron.down", "chevron.up", "speaker.wave.2.fill"), drawn to fill
// `rect`, sized like text of `fontSize` and `weight`.
struct SymbolItem {
  std::string name{};
  Rect rect{};
  double fontSize = 10;
  FontWeight weight = FontWeight::regular;
  PanelColor color{};
  friend bool operator==(const SymbolItem&, const SymbolItem&) = default;
};

// A picture stretched to fill `rect`, clipped to a rounded rectangle of `radius`. Null draws
// nothing.
struct ImageItem {
  Rect rect{};
  double radius = 0;
  std::shared_ptr<const PanelImage> image{};
  friend bool operator==(const ImageItem&, const ImageItem&) = default;
};

// The items between a ClipItem and its ClipEndItem are drawn only inside the rounded rectangle.
// Clips nest.
struct ClipItem {
  Rect rect{};
  double radius = 0;
  friend bool operator==(const ClipItem&, const ClipItem&) = default;
};
struct ClipEndItem {
  friend bool operator==(const ClipEndItem&, const ClipEndItem&) = default;
};

using DrawItem = std::variant<ShapeItem, TextItem, SymbolItem, ImageItem, ClipItem, ClipEndItem>;

// What a click on a region does; the view that made the drawing gives it meaning.
enum class RegionAction {
  none,
  pick,
  toggleExpand,
  languageMenu,
  speakGloss,
  // The cards and the reply panels.
  copy,
  speak,
  disable,
  close,
  source,
  collapse,  // index 1: collapse, 0: expand
  openStyle,
  toggleContext,
  openSettings,
  sendImage,  // index 1: the picture, 0: the text
  zoomImage,
  tone,  // index: the tone's position in allReplyTones
  more,
  step,  // index: the signed step
  tap,
  replace,
  // Not clicked: the background that a drag moves the panel by (hoverable where the view
  // reacts to the pointer anywhere on it).
  surface,
  // Not clicked: where the window layer puts a live control over the drawing (a spinner, index
  // its size in points; the selectable text box of the context preview).
  spinner,
  textBox,
  // Not clicked: a strip whose content scrolls sideways under the wheel, by up to scrollExtent.
  scrollStrip
};

// Identifies a region across layouts of the same content, so that hovering survives a relayout:
// the action, the grid row (-1 for the one-row bar) and the cell's position in it.
struct RegionKey {
  RegionAction action = RegionAction::none;
  int row = -1;
  int index = -1;
  friend bool operator==(const RegionKey&, const RegionKey&) = default;
};

// A rectangle that reacts to the pointer. Later regions lie over earlier ones: a click goes to
// the last region that contains the point.
struct HitRegion {
  Rect rect{};
  RegionKey key{};
  // The cell's id for pick and speakGloss; 0 otherwise.
  int64_t id = 0;
  // Whether a click acts; a region may take a click and do nothing with it (a gloss label
  // without text swallows the click so that the cell under it is not picked).
  bool enabled = true;
  // Whether hovering changes the drawing (the layout then depends on the hovered key).
  bool hoverable = false;
  // The help text shown while the pointer rests on the region; empty for none.
  std::string help{};
  // For a scrollStrip: how far its content can move, in points.
  double scrollExtent = 0;
  friend bool operator==(const HitRegion&, const HitRegion&) = default;
};

struct PanelDrawing {
  Size size{};
  std::vector<DrawItem> items{};
  std::vector<HitRegion> regions{};

  // The topmost region containing the point (view coordinates), or none.
  [[nodiscard]] const HitRegion* regionAt(Point point) const {
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
      if (it->rect.contains(point)) return &*it;
    }
    return nullptr;
  }
};

}  // namespace torvik
