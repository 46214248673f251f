// The image steps of a capture, apart from the window system and the recogniser: finding the
// conversation area, shrinking, and the upload JPEG. They read pixels from outside the program.

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <vector>

#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik {
namespace {

constexpr int kJpegQuality = 70;

}  // namespace

std::optional<PixelRect> ScreenContext::chatRegion(const QImage& image) {
  const int64_t w = image.width();
  if (w <= 0) return std::nullopt;
  const int64_t W = std::min<int64_t>(w, 1200);
  const double s = static_cast<double>(W) / static_cast<double>(w);
  const auto H = static_cast<int64_t>(static_cast<double>(image.height()) * s);
  if (!(w > 200 && H > 150)) return std::nullopt;

  QImage grey = (W == w && H == image.height())
                    ? image
                    : image.scaled(static_cast<int>(W), static_cast<int>(H),
                                   Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  grey = grey.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull() || grey.width() != W || grey.height() != H) return std::nullopt;

  const int64_t rowStart = H * 15 / 100;
  const int64_t rowEnd = H * 90 / 100;
  const int64_t columnStart = W * 8 / 100;
  const int64_t columnEnd = W * 55 / 100;
  if (columnStart >= columnEnd) return std::nullopt;
  std::vector<const uchar*> rows;
  for (int64_t y = rowStart; y < rowEnd; y += 2) rows.push_back(grey.constScanLine(static_cast<int>(y)));
  if (rows.empty()) return std::nullopt;

  std::optional<int64_t> divider;
  for (int64_t x = std::max<int64_t>(columnStart, 1); x < columnEnd; ++x) {
    int64_t differing = 0;
    for (const uchar* row : rows) {
      if (std::abs(static_cast<int>(row[x]) - static_cast<int>(row[x - 1])) > 4) ++differing;
    }
    if (differing * 4 > static_cast<int64_t>(rows.size()) * 3) divider = x;
  }
  if (!divider) return std::nullopt;
  const int64_t g = *divider + 1;
  const double rest = static_cast<double>(W - g) / static_cast<double>(W);
  if (!(rest > 0.35)) return std::nullopt;

  const double x = static_cast<double>(g) / s;
  const double width = static_cast<double>(W - g) / s;
  auto x0 = static_cast<int64_t>(std::floor(x));
  auto x1 = static_cast<int64_t>(std::ceil(x + width));
  x0 = std::clamp<int64_t>(x0, 0, w);
  x1 = std::clamp<int64_t>(x1, 0, w);
  if (x1 <= x0 || image.height() <= 0) return std::nullopt;
  return PixelRect{x0, 0, x1 - x0, image.height()};
}

std::optional<QImage> ScreenContext::scaled(const QImage& image, double maxSide) {
  if (image.isNull()) return std::nullopt;
  const double w = image.width();
  const double h = image.height();
  const double f = std::min(maxSide / std::max(w, h), 1.0);
  if (!(f > 0)) return std::nullopt;
  const double newWidth = std::round(w * f);
  const double newHeight = std::round(h * f);
  if (!(newWidth >= 1 && newHeight >= 1)) return std::nullopt;
  QImage result = (newWidth == w && newHeight == h)
                      ? image
                      : image.scaled(static_cast<int>(newWidth), static_cast<int>(newHeight),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result = result.convertToFormat(QImage::Format_RGB32);
  if (result.isNull()) return std::nullopt;
  return result;
}

std::optional<std::string> ScreenContext::uploadJPEG(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const double shorter = std::min(image.width(), image.height());
  const double longer = std::max(image.width(), image.height());
  const double f = std::min({1.0, 768 / shorter, 2048 / longer});
  const auto small = scaled(image, longer * f);
  if (!small) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !small->save(&buffer, "JPEG", kJpegQuality)) {
    return std::nullopt;
  }
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace torvik
