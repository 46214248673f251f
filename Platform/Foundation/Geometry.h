#pragma once

#include <algorithm>
#include <cmath>

namespace torvik::platform {

// Screen geometry in points. Portable code uses the y-up convention of the desktop the system was
// designed for: the origin is the bottom-left corner of the primary screen and y grows upwards.
// Window layers that speak y-down coordinates (X11, Qt) flip in one place (Platform/AppKit).

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  [[nodiscard]] double minX() const { return origin.x; }
  [[nodiscard]] double minY() const { return origin.y; }
  [[nodiscard]] double maxX() const { return origin.x + size.width; }
  [[nodiscard]] double maxY() const { return origin.y + size.height; }
  [[nodiscard]] double midX() const { return origin.x + size.width / 2; }
  [[nodiscard]] double midY() const { return origin.y + size.height / 2; }
  [[nodiscard]] double width() const { return size.width; }
  [[nodiscard]] double height() const { return size.height; }

  // True when the width or height is zero or negative (or not a number).
  [[nodiscard]] bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }

  // True when the point lies inside, the minimum edges included and the maximum edges not.
  [[nodiscard]] bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }

  [[nodiscard]] bool intersects(const Rect& other) const {
    return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
           other.minY() < maxY();
  }

  // The overlap of two rectangles; empty (all zero) when they do not overlap.
  [[nodiscard]] Rect intersection(const Rect& other) const {
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {{x0, y0}, {x1 - x0, y1 - y0}};
  }

  // The smallest rectangle holding both.
  [[nodiscard]] Rect united(const Rect& other) const {
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    return {{x0, y0}, {std::max(maxX(), other.maxX()) - x0, std::max(maxY(), other.maxY()) - y0}};
  }

  [[nodiscard]] bool isFinite() const {
    return std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(size.width) &&
           std::isfinite(size.height);
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// One screen of the desktop. Portable placement code takes a list of them (the primary screen
// first); Platform/AppKit reads them from the window system.
struct ScreenInfo {
  Rect frame;
  // The part of the frame that windows may use: without panels and docks of the desktop.
  Rect visibleFrame;
  double scale = 1;  // device pixels per point
  friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The same rectangle in the other vertical convention, for a desktop whose primary screen is
// `primaryHeight` points tall: y-down (origin top-left) to y-up (origin bottom-left) and back.
[[nodiscard]] inline Rect flippedVertically(const Rect& r, double primaryHeight) {
  return {{r.origin.x, primaryHeight - r.origin.y - r.size.height}, r.size};
}

}  // namespace torvik::platform
