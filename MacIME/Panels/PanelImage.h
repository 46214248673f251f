#pragma once

#include <cstdint>
#include <vector>

#include "MacIME/Panels/DesktopGeometry.h"

namespace torvik {

// A picture the panel views show (the captured chat window, its thumbnail), as plain pixels so
// that models and layouts carry it without a window system: `width` × `height` pixels, rows from
// the top, each pixel one 32-bit premultiplied 0xAARRGGBB value, and `scale` pixels per point
// (a capture taken at double resolution has scale 2). Immutable once made; shared as
// std::shared_ptr<const PanelImage>.
struct PanelImage {
  int64_t width = 0;
  int64_t height = 0;
  double scale = 1;
  std::vector<uint32_t> pixels{};  // width × height values, or empty for no picture

  // The natural display size in points; empty for an image without pixels or with a bad scale.
  [[nodiscard]] Size pointSize() const {
    if (width <= 0 || height <= 0 || !(scale > 0)) return {};
    return {static_cast<double>(width) / scale, static_cast<double>(height) / scale};
  }

  // Whether the pixel list matches the size.
  [[nodiscard]] bool isValid() const {
    return width > 0 && height > 0 && scale > 0 &&
           pixels.size() == static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  }

  friend bool operator==(const PanelImage&, const PanelImage&) = default;
};

}  // namespace torvik
