#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik::ImageTranslate {
namespace {

int distance(const RGB& a, const RGB& b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// A rectangle rounded outward to whole pixels.
struct PixelRect {
  int minX, minY, maxX, maxY;
};

PixelRect outward(const Rect& r, double pad) {
  return {static_cast<int>(std::floor(r.minX() - pad)),
          static_cast<int>(std::floor(r.minY() - pad)), static_cast<int>(std::ceil(r.maxX() + pad)),
          static_cast<int>(std::ceil(r.maxY() + pad))};
}

// Beyond this the measurement could not fit a picture in memory anyway; guards the loops below
// against absurd boxes.
constexpr int kMaxSide = 1 << 16;

PixelRect clampedSides(PixelRect r) {
  r.minX = std::clamp(r.minX, -kMaxSide, kMaxSide);
  r.maxX = std::clamp(r.maxX, -kMaxSide, kMaxSide);
  r.minY = std::clamp(r.minY, -kMaxSide, kMaxSide);
  r.maxY = std::clamp(r.maxY, -kMaxSide, kMaxSide);
  return r;
}

}  // namespace

std::optional<Pixels> Pixels::of(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (rgba.isNull()) return std::nullopt;
  Pixels p{rgba.width(), rgba.height(), {}};
  const auto row = static_cast<size_t>(p.width) * 4;
  p.bytes.resize(row * static_cast<size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(p.bytes.data() + row * static_cast<size_t>(y), rgba.constScanLine(y), row);
  }
  return p;
}

RGB Pixels::rgb(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const size_t at = (static_cast<size_t>(height - 1 - y) * width + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2]};
}

Style style(const Block& block, const Pixels& pixels) {
  std::unordered_map<int, int64_t> counts;
  std::vector<int> firstSeen;  // keys in the order met, so that ties go to the first one
  const auto add = [&](int x, int y) {
    const RGB c = pixels.rgb(x, y);
    const int key = c.r * 65536 + c.g * 256 + c.b;
    if (counts[key]++ == 0) firstSeen.push_back(key);
  };
  for (const Line& line : block.lines) {
    int pad = static_cast<int>(line.rect.height() * 0.15);
    if (pad < 3) pad = 2;
    const PixelRect r = clampedSides(outward(line.rect, pad));
    for (int x = r.minX; x <= r.maxX; x += 2) {
      add(x, r.minY);
      add(x, r.maxY);
    }
    for (int y = r.minY; y <= r.maxY; y += 2) {
      add(r.minX, y);
      add(r.maxX, y);
    }
  }
  RGB bg{255, 255, 255};
  int64_t best = 0;
  for (const int key : firstSeen) {
    if (counts[key] > best) {
      best = counts[key];
      bg = {key >> 16, (key >> 8) & 0xFF, key & 0xFF};
    }
  }

  struct Sample {
    int d;
    RGB c;
  };
  std::vector<Sample> samples;
  for (const Line& line : block.lines) {
    const PixelRect r = clampedSides(outward(line.rect, 0));
    const int step = std::max(1, (r.maxY - r.minY) / 24);
    for (int y = r.minY; y < r.maxY; y += step) {
      for (int x = r.minX; x < r.maxX; x += step) {
        const RGB c = pixels.rgb(x, y);
        samples.push_back({distance(c, bg), c});
      }
    }
  }
  if (samples.empty()) return {bg, bg, 0};
  std::ranges::stable_sort(samples, std::greater<>{}, &Sample::d);
  const auto n = static_cast<int64_t>(samples.size());
  const int64_t k = n * 15 < 100 ? 1 : n * 15 / 100;
  int64_t r = 0, g = 0, b = 0;
  for (int64_t i = 0; i < k; ++i) {
    r += samples[static_cast<size_t>(i)].c.r;
    g += samples[static_cast<size_t>(i)].c.g;
    b += samples[static_cast<size_t>(i)].c.b;
  }
  const RGB fg{static_cast<int>(r / k), static_cast<int>(g / k), static_cast<int>(b / k)};
  const int dfg = distance(fg, bg);
  const int cut = dfg <= 59 ? 30 : dfg / 2;
  const auto inked = std::ranges::count_if(samples, [cut](const Sample& s) { return s.d > cut; });
  return {bg, fg, static_cast<double>(inked) / static_cast<double>(n)};
}

}  // namespace torvik::ImageTranslate
