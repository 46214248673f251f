#include "MacIME/Panels/BoxLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torvik::box {

double textWidth(const TextMeasurer& measurer, std::string_view text, double size,
                 FontWeight weight) {
  const double width = measurer.width(text, size, weight);
  return std::isfinite(width) && width > 0 ? std::ceil(width) : 0;
}

Box text(const TextMeasurer& measurer, std::string text, const TextStyle& style) {
  const LineMetrics metrics = measurer.lineMetrics(style.size, style.weight);
  const double natural = textWidth(measurer, text, style.size, style.weight);
  const double width = std::max(0.0, std::min(natural, style.maxWidth));
  Box box{.size = {width, metrics.height()},
          .firstBaseline = metrics.ascent,
          .lastBaseline = metrics.ascent};
  box.emit = [text = std::move(text), style, metrics, width](Point at, PanelDrawing& out) {
    out.items.emplace_back(TextItem{.text = text,
                                    .baselineOrigin = {at.x, at.y + metrics.ascent},
                                    .box = {at, {width, metrics.height()}},
                                    .fontSize = style.size,
                                    .weight = style.weight,
                                    .color = style.color,
                                    .underline = style.underline});
  };
  return box;
}

Box line(const TextMeasurer& measurer, std::string_view text, const TextStyle& style,
         double maxWidth, Elide elide) {
  const double natural = textWidth(measurer, text, style.size, style.weight);
  if (natural <= maxWidth) return box::text(measurer, std::string(text), style);
  TextStyle capped = style;
  capped.maxWidth = std::max(0.0, maxWidth);
  return box::text(measurer,
                   measurer.elided(text, style.size, style.weight, capped.maxWidth, elide), capped);
}

Box paragraph(const TextMeasurer& measurer, std::string_view text, const TextStyle& style,
              double width, int maxLines, Elide cut, bool hug) {
  width = std::max(0.0, width);
  const LineMetrics metrics = measurer.lineMetrics(style.size, style.weight);
  std::vector<std::string> lines =
      measurer.wrapped(text, style.size, style.weight, width, maxLines, cut);
  if (hug) {
    double widest = 0;
    for (const std::string& line : lines) {
      widest = std::max(widest, textWidth(measurer, line, style.size, style.weight));
    }
    width = std::min(width, widest);
  }
  const auto count = static_cast<double>(lines.size());
  Box box{.size = {width, count * metrics.height()},
          .firstBaseline = metrics.ascent,
          .lastBaseline = std::max(0.0, count - 1) * metrics.height() + metrics.ascent};
  box.emit = [lines = std::move(lines), style, metrics, width](Point at, PanelDrawing& out) {
    double top = at.y;
    for (const std::string& line : lines) {
      out.items.emplace_back(TextItem{.text = line,
                                      .baselineOrigin = {at.x, top + metrics.ascent},
                                      .box = {{at.x, top}, {width, metrics.height()}},
                                      .fontSize = style.size,
                                      .weight = style.weight,
                                      .color = style.color,
                                      .underline = style.underline});
      top += metrics.height();
    }
  };
  return box;
}

Box symbol(const TextMeasurer& measurer, std::string name, double size, FontWeight weight,
           PanelColor color) {
  const Size extent = measurer.symbolSize(name, size, weight);
  Box box{.size = extent, .firstBaseline = extent.height, .lastBaseline = extent.height};
  box.emit = [name = std::move(name), size, weight, color, extent](Point at, PanelDrawing& out) {
    out.items.emplace_back(SymbolItem{
        .name = name, .rect = {at, extent}, .fontSize = size, .weight = weight, .color = color});
  };
  return box;
}

Box spacer(Size size) { return Box{.size = size}; }

Box padded(Box box, double top, double left, double bottom, double right) {
  Box result{.size = {box.size.width + left + right, box.size.height + top + bottom},
             .firstBaseline = box.firstBaseline + top,
             .lastBaseline = box.lastBaseline + top};
  if (box.emit) {
    result.emit = [inner = std::move(box.emit), top, left](Point at, PanelDrawing& out) {
      inner({at.x + left, at.y + top}, out);
    };
  }
  return result;
}

Box fixedWidth(Box box, double width) {
  box.size.width = width;
  return box;
}

Box centered(Box box, Size size) {
  const Size frame{size.width > 0 ? size.width : box.size.width,
                   size.height > 0 ? size.height : box.size.height};
  const double left = (frame.width - box.size.width) / 2;
  const double top = (frame.height - box.size.height) / 2;
  Box result{.size = frame,
             .firstBaseline = box.firstBaseline + top,
             .lastBaseline = box.lastBaseline + top};
  if (box.emit) {
    result.emit = [inner = std::move(box.emit), left, top](Point at, PanelDrawing& out) {
      inner({at.x + left, at.y + top}, out);
    };
  }
  return result;
}

Box hstack(std::vector<Box> children, double spacing, Align align) {
  // Offsets from the top that line the children up.
  std::vector<double> tops(children.size(), 0);
  double height = 0;
  double firstBaseline = 0;
  double lastBaseline = 0;
  if (align == Align::center || align == Align::top) {
    for (const Box& child : children) height = std::max(height, child.size.height);
    for (size_t i = 0; i < children.size(); ++i) {
      tops[i] = align == Align::top ? 0 : (height - children[i].size.height) / 2;
    }
    if (!children.empty()) {
      firstBaseline = tops[0] + children[0].firstBaseline;
      lastBaseline = tops[0] + children[0].lastBaseline;
    }
  } else {
    // Every child's baseline on the deepest one; the child with the tallest ascent sits at 0.
    const bool first = align == Align::firstBaseline;
    double baseline = 0;
    for (const Box& child : children) {
      baseline = std::max(baseline, first ? child.firstBaseline : child.lastBaseline);
    }
    for (size_t i = 0; i < children.size(); ++i) {
      tops[i] = baseline - (first ? children[i].firstBaseline : children[i].lastBaseline);
      height = std::max(height, tops[i] + children[i].size.height);
    }
    firstBaseline = first ? baseline : kUnlimited;
    lastBaseline = first ? 0 : baseline;
    for (size_t i = 0; i < children.size(); ++i) {
      if (first) {
        lastBaseline = std::max(lastBaseline, tops[i] + children[i].lastBaseline);
      } else {
        firstBaseline = std::min(firstBaseline, tops[i] + children[i].firstBaseline);
      }
    }
    if (children.empty()) firstBaseline = lastBaseline = 0;
  }
  double width = 0;
  std::vector<double> lefts(children.size(), 0);
  for (size_t i = 0; i < children.size(); ++i) {
    if (i > 0) width += spacing;
    lefts[i] = width;
    width += children[i].size.width;
  }
  Box result{.size = {width, height}, .firstBaseline = firstBaseline, .lastBaseline = lastBaseline};
  result.emit = [children = std::move(children), tops = std::move(tops), lefts = std::move(lefts)](
                    Point at, PanelDrawing& out) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].emit) children[i].emit({at.x + lefts[i], at.y + tops[i]}, out);
    }
  };
  return result;
}

Box vstack(std::vector<Box> children, double spacing) {
  std::vector<double> tops(children.size(), 0);
  double width = 0;
  double height = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (i > 0) height += spacing;
    tops[i] = height;
    height += children[i].size.height;
    width = std::max(width, children[i].size.width);
  }
  Box result{.size = {width, std::max(0.0, height)}};
  if (!children.empty()) {
    result.firstBaseline = tops.front() + children.front().firstBaseline;
    result.lastBaseline = tops.back() + children.back().lastBaseline;
  }
  result.emit = [children = std::move(children), tops = std::move(tops)](Point at,
                                                                         PanelDrawing& out) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].emit) children[i].emit({at.x, at.y + tops[i]}, out);
    }
  };
  return result;
}

Box centeredColumn(std::vector<Box> children, double spacing) {
  double width = 0;
  for (const Box& child : children) width = std::max(width, child.size.width);
  for (Box& child : children) child = centered(std::move(child), {width, 0});
  return vstack(std::move(children), spacing);
}

Box spread(Box leading, std::optional<Box> trailing, double spacing, double width) {
  double natural = leading.size.width;
  double height = leading.size.height;
  if (trailing) {
    // The gap counts as a child of zero width with spacing on both of its sides.
    natural += 2 * spacing + trailing->size.width;
    height = std::max(height, trailing->size.height);
  }
  const double total = std::max(natural, width);
  const double leadingTop = (height - leading.size.height) / 2;
  Box result{.size = {total, height},
             .firstBaseline = leadingTop + leading.firstBaseline,
             .lastBaseline = leadingTop + leading.lastBaseline};
  result.emit = [leading = std::move(leading), trailing = std::move(trailing), total, height,
                 leadingTop](Point at, PanelDrawing& out) {
    if (leading.emit) leading.emit({at.x, at.y + leadingTop}, out);
    if (trailing && trailing->emit) {
      trailing->emit(
          {at.x + total - trailing->size.width, at.y + (height - trailing->size.height) / 2}, out);
    }
  };
  return result;
}

namespace {

// A rounded rectangle over the whole box, drawn behind its content or over it.
Box withShape(Box box, double radius, PanelColor color, double lineWidth, bool behind) {
  const Size size = box.size;
  auto inner = std::move(box.emit);
  box.emit = [inner = std::move(inner), size, radius, color, lineWidth, behind](Point at,
                                                                                PanelDrawing& out) {
    const bool visible = color.role != ColorRole::clear && color.opacity > 0;
    const ShapeItem shape{
        .rect = {at, size}, .radius = radius, .color = color, .lineWidth = lineWidth};
    if (behind && visible) out.items.emplace_back(shape);
    if (inner) inner(at, out);
    if (!behind && visible) out.items.emplace_back(shape);
  };
  return box;
}

}  // namespace

Box background(Box box, double radius, PanelColor color, double lineWidth) {
  return withShape(std::move(box), radius, color, lineWidth, true);
}

Box overlay(Box box, double radius, PanelColor color, double lineWidth) {
  return withShape(std::move(box), radius, color, lineWidth, false);
}

Box region(Box box, HitRegion proto) {
  const Size size = box.size;
  auto inner = std::move(box.emit);
  box.emit = [inner = std::move(inner), size, proto = std::move(proto)](Point at,
                                                                        PanelDrawing& out) {
    HitRegion region = proto;
    region.rect = {at, size};
    out.regions.push_back(std::move(region));
    if (inner) inner(at, out);
  };
  return box;
}

Box clipped(Box box, double radius) {
  const Size size = box.size;
  auto inner = std::move(box.emit);
  box.emit = [inner = std::move(inner), size, radius](Point at, PanelDrawing& out) {
    out.items.emplace_back(ClipItem{.rect = {at, size}, .radius = radius});
    if (inner) inner(at, out);
    out.items.emplace_back(ClipEndItem{});
  };
  return box;
}

Box image(std::shared_ptr<const PanelImage> picture, Size size, double radius) {
  Box box{.size = size, .firstBaseline = size.height, .lastBaseline = size.height};
  box.emit = [picture = std::move(picture), size, radius](Point at, PanelDrawing& out) {
    if (picture) {
      out.items.emplace_back(ImageItem{.rect = {at, size}, .radius = radius, .image = picture});
    }
  };
  return box;
}

PanelDrawing drawing(Box root) {
  PanelDrawing out;
  out.size = root.size;
  if (root.emit) root.emit({0, 0}, out);
  return out;
}

Box visualEffect(Box box, double radius) {
  return background(std::move(box), radius, kVisualEffectFill);
}

Box commandKeycap(const TextMeasurer& measurer, PanelColor textColor, std::string_view keyName) {
  Box key = text(measurer, std::string(keyName),
                 {.size = 11, .weight = FontWeight::semibold, .color = textColor});
  key = padded(std::move(key), 1, 4, 1, 4);
  return background(std::move(key), 3, {ColorRole::secondary, 0.5}, 1);
}

}  // namespace torvik::box
