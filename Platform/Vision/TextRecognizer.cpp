#include "Vision/TextRecognizer.h"

#include <QString>

#ifdef _OPENMP
#include <omp.h>
#endif
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <cmath>
#include <memory>

namespace torvik::platform {
namespace {

constexpr const char* kLanguages = "chi_sim+eng";
// A picture whose mean grey lies below this is a dark theme: its text is lighter than its ground.
constexpr double kDarkMean = 110;
// Tesseract estimates glyph sizes from the resolution; screen text enlarged two times reads like
// print at about this resolution.
constexpr int kSourceDpi = 144;
// Lines whose words the recogniser itself trusts this little are icons and borders read as text.
constexpr float kMinimumConfidence = 20;

struct EngineDeleter {
  void operator()(tesseract::TessBaseAPI* engine) const {
    engine->End();
    delete engine;
  }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The thread's engine, made on first use; null (with `failure` set) when the models cannot load,
// in which case the next call tries again.
tesseract::TessBaseAPI* threadEngine(std::string& failure) {
  thread_local Engine engine;
  if (engine) return engine.get();
  // The recogniser's network layers ask OpenMP for four threads that spin while they wait: on a
  // busy machine a screenful then takes tens of seconds instead of one. One thread of our own
  // (dynamic adjustment caps even the layers' explicit thread counts at this thread's setting).
#ifdef _OPENMP
  omp_set_dynamic(1);
  omp_set_num_threads(1);
#endif
  Engine made(new tesseract::TessBaseAPI());
  if (made->Init(nullptr, kLanguages, tesseract::OEM_LSTM_ONLY) != 0) {
    failure = "text recognition models (chi_sim, eng) cannot be loaded";
    return nullptr;
  }
  // Quiet: the library otherwise prints its own notes on standard error.
  made->SetVariable("debug_file", "/dev/null");
  engine = std::move(made);
  return engine.get();
}

// Chinese writing, which puts no spaces between words: the CJK blocks with their punctuation,
// compatibility ideographs, vertical and full-width forms, and the supplementary ideographs.
bool chinese(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}
bool spaced(char32_t scalar) { return !chinese(scalar); }

std::u32string scalars(const std::string& text) {
  return QString::fromStdString(text).toStdU32String();
}

std::string trimmedSpaces(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The grey value most pixels have: the page's ground.
int groundOf(const QImage& grey) {
  std::array<uint64_t, 256> histogram{};
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) ++histogram[row[x]];
  }
  return static_cast<int>(std::ranges::max_element(histogram) - histogram.begin());
}

// The largest (or smallest) value within r pixels of each pixel along its row (or its column).
std::vector<uint8_t> along(const std::vector<uint8_t>& values, int width, int height, int r,
                           bool largest, bool rows) {
  std::vector<uint8_t> result(values.size());
  const int count = rows ? width : height;
  const ptrdiff_t step = rows ? 1 : width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y) * width + x;
      const int at = rows ? x : y;
      uint8_t v = values[static_cast<size_t>(i)];
      for (int d = std::max(0, at - r); d <= std::min(count - 1, at + r); ++d) {
        const uint8_t other = values[static_cast<size_t>(i + (d - at) * step)];
        v = largest ? std::max(v, other) : std::min(v, other);
      }
      result[static_cast<size_t>(i)] = v;
    }
  }
  return result;
}

// The largest (or smallest) value in the (2r+1) × (2r+1) square around each pixel.
std::vector<uint8_t> squareExtreme(const std::vector<uint8_t>& values, int width, int height,
                                   int r, bool largest) {
  return along(along(values, width, height, r, largest, true), width, height, r, largest, false);
}

// Chat windows put text on bubbles and beside avatars: flat patches of a light colour other than
// the page's. The recogniser's thresholding reads avatars as letters and may drown a bubble's text
// with its bubble, so every light flat patch, with its rim, becomes page ground. Dark text on them
// stands out from its patch and stays; dark patches (which carry light text) are left alone.
void flattenPatches(QImage& grey) {
  constexpr int kRadius = 4;      // a patch is flat over 9 × 9 pixels
  constexpr int kFlatSpread = 6;  // grey levels within one patch
  constexpr int kRim = 10;        // how close a rim pixel is to its patch
  constexpr int kLightPatch = 100;  // a dark theme's own bubble (green 0.2/0.6/0.3) inverted is 121
  const int width = grey.width();
  const int height = grey.height();
  const int ground = groundOf(grey);
  std::vector<uint8_t> values(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(values.data() + static_cast<size_t>(y) * width, grey.constScanLine(y),
                static_cast<size_t>(width));
  }
  const auto high = squareExtreme(values, width, height, kRadius, true);
  const auto low = squareExtreme(values, width, height, kRadius, false);
  // The patch colour at flat pixels of a light patch, else 0.
  std::vector<uint8_t> patch(values.size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    if (high[i] - low[i] <= kFlatSpread && std::abs(values[i] - ground) > 12 &&
        values[i] > kLightPatch) {
      patch[i] = values[i];
    }
  }
  const auto nearPatch = squareExtreme(patch, width, height, kRadius, true);
  for (int y = 0; y < height; ++y) {
    uchar* row = grey.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (nearPatch[i] != 0 && std::abs(values[i] - nearPatch[i]) <= kRim) {
        row[x] = static_cast<uchar>(ground);
      }
    }
  }
}

// A grey copy to recognise: dark themes inverted, light patches flattened, scaled by `factor`.
QImage prepared(const QImage& image, double factor) {
  QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull()) return grey;
  uint64_t sum = 0;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) sum += row[x];
  }
  const double mean =
      static_cast<double>(sum) / (static_cast<double>(grey.width()) * grey.height());
  if (mean < kDarkMean) grey.invertPixels();
  flattenPatches(grey);
  if (factor != 1) {
    grey = grey.scaled(static_cast<int>(grey.width() * factor),
                       static_cast<int>(grey.height() * factor), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
  }
  return grey;
}

}  // namespace

std::string joinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& raw : words) {
    const std::string word = trimmedSpaces(raw);
    if (word.empty()) continue;
    if (!text.empty() && spaced(scalars(text).back()) && spaced(scalars(word).front())) {
      text += ' ';
    }
    text += word;
  }
  return text;
}

std::string chinesePunctuation(const std::string& text) {
  const auto in = scalars(text);
  std::u32string out;
  bool openedWide = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    const bool afterChinese = i > 0 && !spaced(in[i - 1]);
    const bool beforeChinese = i + 1 < in.size() && !spaced(in[i + 1]);
    char32_t wide = 0;
    switch (c) {
      case ',': wide = afterChinese ? 0xFF0C : 0; break;
      case '?': wide = afterChinese ? 0xFF1F : 0; break;
      case '!': wide = afterChinese ? 0xFF01 : 0; break;
      case ':': wide = afterChinese ? 0xFF1A : 0; break;
      case ';': wide = afterChinese ? 0xFF1B : 0; break;
      case '.': wide = afterChinese ? 0x3002 : 0; break;
      case '(':
        wide = (afterChinese || beforeChinese) ? 0xFF08 : 0;
        openedWide = wide != 0;
        break;
      case ')':
        wide = (afterChinese || openedWide) ? 0xFF09 : 0;
        openedWide = false;
        break;
      default: break;
    }
    out += wide != 0 ? wide : c;
  }
  return QString::fromStdU32String(out).toStdString();
}

namespace {

// The thread's engine with `image` recognised in it, and the factor by which the picture was
// enlarged; the caller reads the results and clears the engine.
struct Recognised {
  tesseract::TessBaseAPI* engine = nullptr;
  double factor = 1;
  int width = 0;
  int height = 0;
};

std::expected<Recognised, std::string> recognised(const QImage& image, double factor) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
    return std::unexpected(std::string("the image is empty"));
  }
  std::string failure;
  tesseract::TessBaseAPI* engine = threadEngine(failure);
  if (!engine) return std::unexpected(failure);

  const QImage grey = prepared(image, factor);
  if (grey.isNull()) return std::unexpected(std::string("the image cannot be converted"));
  // Chat windows are loose lines, not a page of columns: the page layout analysis joins bubbles
  // and avatars of both sides into one block, sparse text finds each line on its own.
  engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                   static_cast<int>(grey.bytesPerLine()));
  engine->SetSourceResolution(kSourceDpi);
  if (engine->Recognize(nullptr) != 0) {
    engine->Clear();
    return std::unexpected(std::string("text recognition failed"));
  }
  return Recognised{engine, factor, grey.width(), grey.height()};
}

}  // namespace

std::expected<std::vector<RecognizedLine>, std::string> recognizeTextLines(
    const QImage& image, RecognitionLevel level) {
  auto run = recognised(image, level == RecognitionLevel::accurate ? 2.0 : 1.5);
  if (!run) return std::unexpected(run.error());
  tesseract::TessBaseAPI* engine = run->engine;
  std::vector<RecognizedLine> lines;
  const double width = run->width;
  const double height = run->height;
  std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
  if (it) {
    do {
      std::vector<std::string> words;
      float confidence = 0;
      int count = 0;
      // The words of this line, up to the next line's start.
      do {
        std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        if (word) words.emplace_back(word.get());
        confidence += it->Confidence(tesseract::RIL_WORD);
        ++count;
        if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) break;
      } while (it->Next(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      std::string text = chinesePunctuation(joinedWords(words));
      const float mean = count > 0 ? confidence / static_cast<float>(count) : 0;
      if (text.empty() || mean < kMinimumConfidence) continue;
      lines.push_back({.text = std::move(text),
                       .minX = std::clamp(left / width, 0.0, 1.0),
                       .maxX = std::clamp(right / width, 0.0, 1.0),
                       .top = std::clamp(top / height, 0.0, 1.0),
                       .height = std::clamp((bottom - top) / height, 0.0, 1.0),
                       .confidence = mean});
    } while (it->Next(tesseract::RIL_WORD));
  }
  engine->Clear();
  // Sparse text comes back in no particular order; the callers read top to bottom.
  std::ranges::stable_sort(lines, {}, &RecognizedLine::top);
  return lines;
}

}  // namespace torvik::platform

namespace torvik::platform {
namespace {

PixelBox scaledBack(int left, int top, int right, int bottom, double factor) {
  return {static_cast<int>(std::floor(left / factor)), static_cast<int>(std::floor(top / factor)),
          static_cast<int>(std::ceil(right / factor)), static_cast<int>(std::ceil(bottom / factor))};
}

// The line being read: its words' symbols, each with its box.
struct GlyphWord {
  std::u32string scalars;
  std::vector<std::optional<PixelBox>> boxes;
};

RecognizedGlyphLine glyphLine(const std::vector<GlyphWord>& words, PixelBox box,
                              double confidence) {
  std::u32string text;
  std::vector<std::optional<PixelBox>> boxes;
  for (const GlyphWord& word : words) {
    if (word.scalars.empty()) continue;
    if (!text.empty() && spaced(text.back()) && spaced(word.scalars.front())) {
      text += U' ';
      boxes.emplace_back(std::nullopt);
    }
    text += word.scalars;
    boxes.insert(boxes.end(), word.boxes.begin(), word.boxes.end());
  }
  // The punctuation is widened scalar for scalar, so the boxes still line up.
  std::string utf8 = chinesePunctuation(QString::fromStdU32String(text).toStdString());
  return {.text = std::move(utf8), .box = box, .scalarBoxes = std::move(boxes),
          .confidence = confidence};
}

}  // namespace

std::expected<std::vector<RecognizedGlyphLine>, std::string> recognizeTextGlyphs(
    const QImage& image, double enlargement) {
  auto run = recognised(image, std::clamp(std::isfinite(enlargement) ? enlargement : 2.0, 1.0, 2.0));
  if (!run) return std::unexpected(run.error());
  tesseract::TessBaseAPI* engine = run->engine;
  const double factor = run->factor;
  std::vector<RecognizedGlyphLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
  if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
    std::vector<GlyphWord> words;
    PixelBox lineBox{};
    float confidence = 0;
    int wordCount = 0;
    const auto finishLine = [&] {
      const float mean = wordCount > 0 ? confidence / static_cast<float>(wordCount) : 0;
      RecognizedGlyphLine line = glyphLine(words, lineBox, mean);
      if (!line.text.empty() && mean >= kMinimumConfidence) lines.push_back(std::move(line));
      words.clear();
      confidence = 0;
      wordCount = 0;
    };
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        if (wordCount > 0) finishLine();
        int l = 0, t = 0, r = 0, b = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) {
          lineBox = scaledBack(l, t, r, b, factor);
        }
      }
      if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
        words.emplace_back();
        confidence += it->Confidence(tesseract::RIL_WORD);
        ++wordCount;
      }
      std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (!symbol || words.empty()) continue;
      std::optional<PixelBox> box;
      int l = 0, t = 0, r = 0, b = 0;
      if (it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) {
        box = scaledBack(l, t, r, b, factor);
      }
      for (const char32_t c : scalars(symbol.get())) {
        if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') continue;
        words.back().scalars += c;
        words.back().boxes.push_back(box);
      }
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (wordCount > 0) finishLine();
  }
  engine->Clear();
  std::ranges::stable_sort(lines, {}, [](const RecognizedGlyphLine& l) { return l.box.top; });
  return lines;
}

}  // namespace torvik::platform
