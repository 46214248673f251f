// Window pixels as the X server hands them over, through the capture's image steps: the
// conversation area must lie inside the image and keep its height, a shrunk copy must never be
// larger than asked, and an upload is a JPEG. The same bytes as recognised text: the recogniser's
// words joined and their punctuation widened must stay valid UTF-8, and text without Chinese must
// come back unchanged.
//
// Input: width (2 bytes), height (2 bytes), the longer side to shrink to (1 byte), then runs of
// (length, grey) pairs filling the rows, repeated until the image is full.

#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "MacIME/ScreenContext/ScreenContext.h"
#include "Vision/TextRecognizer.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool validUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                  : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

QImage imageOf(const uint8_t* data, size_t size) {
  if (size < 5) return {};
  const int width = 1 + ((data[0] << 8 | data[1]) % 400);
  const int height = 1 + ((data[2] << 8 | data[3]) % 300);
  QImage image(width, height, QImage::Format_RGB32);
  const uint8_t* runs = data + 5;
  const size_t pairs = (size - 5) / 2;
  size_t pair = 0;
  int left = pairs ? runs[0] + 1 : width * height;
  uint8_t grey = pairs ? runs[1] : 255;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (left == 0 && pairs) {
        pair = (pair + 1) % pairs;
        left = runs[2 * pair] + 1;
        grey = runs[2 * pair + 1];
      }
      --left;
      row[x] = qRgb(grey, grey, grey);
    }
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  const QImage image = imageOf(data, size);
  if (!image.isNull()) {
    if (const auto region = ScreenContext::chatRegion(image)) {
      if (region->x < 0 || region->width <= 0 || region->x + region->width > image.width() ||
          region->y != 0 || region->height != image.height()) {
        std::abort();
      }
    }
    const double maxSide = data[4] * 2.0;
    if (const auto small = ScreenContext::scaled(image, maxSide)) {
      if (small->width() > image.width() || small->height() > image.height() ||
          std::max(small->width(), small->height()) > maxSide + 0.5) {
        std::abort();
      }
    }
    if (const auto jpeg = ScreenContext::uploadJPEG(image)) {
      if (jpeg->size() < 2 || static_cast<uint8_t>((*jpeg)[0]) != 0xFF ||
          static_cast<uint8_t>((*jpeg)[1]) != 0xD8) {
        std::abort();
      }
    }
  }

  const std::string_view input = fuzz::bytesOf(data, size);
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= input.size()) {
    const size_t end = std::min(input.find('\n', start), input.size());
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string joined = platform::joinedWords(words);
  const std::string widened = platform::chinesePunctuation(joined);
  if (validUtf8(std::string(input)) && !validUtf8(widened)) std::abort();
  const bool ascii = std::ranges::all_of(input, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && platform::chinesePunctuation(std::string(input)) != input) std::abort();
  return 0;
}
