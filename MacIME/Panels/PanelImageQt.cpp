#include "MacIME/Panels/PanelImageQt.h"

#include <algorithm>
#include <cstring>

namespace torvik {

QImage wrapImage(const PanelImage& image) {
  if (!image.isValid() || image.width > INT32_MAX / 4 || image.height > INT32_MAX) return {};
  QImage wrapped(reinterpret_cast<const uchar*>(image.pixels.data()), static_cast<int>(image.width),
                 static_cast<int>(image.height), static_cast<qsizetype>(image.width) * 4,
                 QImage::Format_ARGB32_Premultiplied);
  wrapped.setDevicePixelRatio(image.scale);
  return wrapped;
}

std::shared_ptr<const PanelImage> panelImage(const QImage& image) {
  if (image.isNull()) return nullptr;
  const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  auto result = std::make_shared<PanelImage>();
  result->width = converted.width();
  result->height = converted.height();
  result->scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
  result->pixels.resize(static_cast<size_t>(result->width) * static_cast<size_t>(result->height));
  for (int y = 0; y < converted.height(); ++y) {
    std::memcpy(result->pixels.data() + static_cast<size_t>(y) * result->width,
                converted.constScanLine(y), static_cast<size_t>(result->width) * 4);
  }
  return result;
}

}  // namespace torvik
