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
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Below this a line may be Chinese the page's reading took for English letters (it mixes the two
// models line by line); read alone it is tried again and kept only when it comes back surer.
constexpr float kDoubtfulConfidence = 60;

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

PixelBox scaledBack(const PixelBox& box, double factor) {
  return {static_cast<int>(std::floor(box.left / factor)),
          static_cast<int>(std::floor(box.top / factor)),
          static_cast<int>(std::ceil(box.right / factor)),
          static_cast<int>(std::ceil(box.bottom / factor))};
}

// A word being read: its symbols, each with its box in the enlarged picture's pixels.
struct GlyphWord {
  std::u32string scalars;
  std::vector<std::optional<PixelBox>> boxes;
};

// One line as the recogniser gave it, in the enlarged picture's pixels.
struct ReadLine {
  std::vector<GlyphWord> words;
  PixelBox box{};  // round the ink
  float confidence = 0;  // the mean over its words
  PixelBox type{};  // what its letters' faces reach (see typeBox)
};

// Where a Latin line's type reaches, in heights of its small letters: capitals and ascenders
// above the baseline, descenders below it (the proportions of common sans-serif faces).
constexpr double kAscent = 1.4;
constexpr double kDescent = 0.4;

// The recogniser's line box hugs the ink, so a Latin line without descenders ("were absent.")
// is a quarter lower than one with them, and the lines of one paragraph no longer look alike to
// the layout. The box the callers get of a line without Chinese reaches from its capitals to its
// descenders whatever letters it holds, as a line of type does, measured from its own small
// letters (the recogniser's own estimate of their height fails on a line of nothing else);
// Chinese characters fill their square anyway. The ink box stays what lines are joined and read
// again by.
void typeBox(ReadLine& line, int pictureHeight) {
  line.type = line.box;
  std::vector<int> heights;
  std::vector<int> bottoms;
  for (const GlyphWord& word : line.words) {
    for (size_t k = 0; k < word.scalars.size(); ++k) {
      const char32_t c = word.scalars[k];
      if (!spaced(c)) return;
      const auto& box = word.boxes[k];
      if (!box) continue;
      if (c < 0x80 && std::string_view("acemnorsuvwxz").find(static_cast<char>(c)) !=
                          std::string_view::npos) {
        heights.push_back(box->bottom - box->top);
        bottoms.push_back(box->bottom);
      }
    }
  }
  if (heights.size() < 2) return;
  const auto median = [](std::vector<int>& values) {
    std::ranges::nth_element(values, values.begin() + static_cast<ptrdiff_t>(values.size() / 2));
    return values[values.size() / 2];
  };
  const double xHeight = median(heights);
  const double baseline = median(bottoms);
  if (xHeight <= 0) return;
  // Rounded to the nearest pixel: a line that has both ascenders and descenders keeps its box.
  line.type.top =
      std::max(0, std::min(line.type.top, static_cast<int>(std::lround(baseline - kAscent * xHeight))));
  line.type.bottom = std::min(
      pictureHeight,
      std::max(line.type.bottom, static_cast<int>(std::lround(baseline + kDescent * xHeight))));
}

// The lines of the engine's current results, symbol by symbol, in a picture `pictureHeight` high.
std::vector<ReadLine> readLines(tesseract::TessBaseAPI& engine, int pictureHeight) {
  std::vector<ReadLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it || it->Empty(tesseract::RIL_SYMBOL)) return lines;
  ReadLine line;
  float confidence = 0;
  int wordCount = 0;
  const auto finishLine = [&] {
    line.confidence = wordCount > 0 ? confidence / static_cast<float>(wordCount) : 0;
    typeBox(line, pictureHeight);
    if (wordCount > 0) lines.push_back(std::move(line));
    line = {};
    confidence = 0;
    wordCount = 0;
  };
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      finishLine();
      int l = 0, t = 0, r = 0, b = 0;
      if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b)) line.box = {l, t, r, b};
    }
    if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      line.words.emplace_back();
      confidence += it->Confidence(tesseract::RIL_WORD);
      ++wordCount;
    }
    std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
    if (!symbol || line.words.empty()) continue;
    std::optional<PixelBox> box;
    int l = 0, t = 0, r = 0, b = 0;
    if (it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) box = PixelBox{l, t, r, b};
    for (const char32_t c : scalars(symbol.get())) {
      if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') continue;
      line.words.back().scalars += c;
      line.words.back().boxes.push_back(box);
    }
  } while (it->Next(tesseract::RIL_SYMBOL));
  finishLine();
  return lines;
}

// Sparse text cuts one line of a page into pieces wherever a character has a gap inside it (三,
// 点, 小), reads each piece without its neighbours, and may give two pieces that overlap with the
// characters between them read twice. Pieces on one baseline with less than one and a half
// heights between them (or overlapping) are one line; a caret beside the text makes its piece
// taller, so the gap is measured in the lower height.
struct PiecesLine {
  std::vector<size_t> pieces;  // indexes, left to right
  PixelBox extent{};           // the union of their boxes
};
std::vector<PiecesLine> piecesByLine(const std::vector<ReadLine>& pieces) {
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](size_t i) { return pieces[i].box.left; });
  std::vector<PiecesLine> rows;
  for (const size_t i : order) {
    const PixelBox& piece = pieces[i].box;
    // Measured against the whole line so far: a character cut across its middle gives two
    // flat pieces whose own middles lie apart.
    const auto joins = [&](const PiecesLine& row) {
      const PixelBox& line = row.extent;
      const int high = std::max(line.bottom - line.top, piece.bottom - piece.top);
      const int low = std::min(line.bottom - line.top, piece.bottom - piece.top);
      const double middles = std::abs((line.top + line.bottom) - (piece.top + piece.bottom)) / 2.0;
      return low > 0 && middles < 0.3 * high && piece.left - line.right < 1.5 * low;
    };
    if (const auto row = std::ranges::find_if(rows, joins); row != rows.end()) {
      row->pieces.push_back(i);
      row->extent = {std::min(row->extent.left, piece.left), std::min(row->extent.top, piece.top),
                     std::max(row->extent.right, piece.right),
                     std::max(row->extent.bottom, piece.bottom)};
    } else {
      rows.push_back({.pieces = {i}, .extent = piece});
    }
  }
  return rows;
}

// The lines of `image` enlarged by `factor`, in the enlarged picture's pixels, with its size.
struct Reading {
  std::vector<ReadLine> lines;
  double factor = 1;
  int width = 0;
  int height = 0;
};

std::expected<Reading, std::string> read(const QImage& image, double factor) {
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
  const std::vector<ReadLine> pieces = readLines(*engine, grey.height());
  Reading reading{.lines = {}, .factor = factor, .width = grey.width(), .height = grey.height()};
  for (const auto& [row, united] : piecesByLine(pieces)) {
    const bool doubtful = row.size() == 1 && pieces[row.front()].confidence < kDoubtfulConfidence;
    if (row.size() > 1 || doubtful) {
      // The line read again on its own, with a margin of a quarter of its height.
      const int margin = (united.bottom - united.top) / 4;
      const int left = std::max(0, united.left - margin);
      const int top = std::max(0, united.top - margin);
      const int right = std::min(grey.width(), united.right + margin);
      const int bottom = std::min(grey.height(), united.bottom + margin);
      engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      engine->SetRectangle(left, top, right - left, bottom - top);
      if (engine->Recognize(nullptr) == 0) {
        std::vector<ReadLine> whole = readLines(*engine, grey.height());
        const float before = pieces[row.front()].confidence;
        const bool better =
            !whole.empty() && (!doubtful || std::ranges::all_of(whole, [&](const ReadLine& l) {
              return l.confidence > before;
            }));
        if (better) {
          std::ranges::move(whole, std::back_inserter(reading.lines));
          continue;
        }
      }
    }
    for (const size_t i : row) reading.lines.push_back(pieces[i]);
  }
  engine->Clear();
  return reading;
}

RecognizedGlyphLine glyphLine(const ReadLine& line, double factor) {
  std::u32string text;
  std::vector<std::optional<PixelBox>> boxes;
  for (const GlyphWord& word : line.words) {
    if (word.scalars.empty()) continue;
    if (!text.empty() && spaced(text.back()) && spaced(word.scalars.front())) {
      text += U' ';
      boxes.emplace_back(std::nullopt);
    }
    text += word.scalars;
    for (const auto& box : word.boxes) {
      boxes.push_back(box ? std::optional<PixelBox>(scaledBack(*box, factor)) : std::nullopt);
    }
  }
  // The punctuation is widened scalar for scalar, so the boxes still line up.
  std::string utf8 = chinesePunctuation(QString::fromStdU32String(text).toStdString());
  return {.text = std::move(utf8), .box = scaledBack(line.type, factor),
          .scalarBoxes = std::move(boxes), .confidence = line.confidence};
}

}  // namespace

std::expected<std::vector<RecognizedLine>, std::string> recognizeTextLines(
    const QImage& image, RecognitionLevel level) {
  auto reading = read(image, level == RecognitionLevel::accurate ? 2.0 : 1.5);
  if (!reading) return std::unexpected(reading.error());
  const double width = reading->width;
  const double height = reading->height;
  std::vector<RecognizedLine> lines;
  for (const ReadLine& line : reading->lines) {
    std::vector<std::string> words;
    for (const GlyphWord& word : line.words) {
      words.push_back(QString::fromStdU32String(word.scalars).toStdString());
    }
    std::string text = chinesePunctuation(joinedWords(words));
    if (text.empty() || line.confidence < kMinimumConfidence) continue;
    lines.push_back({.text = std::move(text),
                     .minX = std::clamp(line.box.left / width, 0.0, 1.0),
                     .maxX = std::clamp(line.box.right / width, 0.0, 1.0),
                     .top = std::clamp(line.box.top / height, 0.0, 1.0),
                     .height = std::clamp((line.box.bottom - line.box.top) / height, 0.0, 1.0),
                     .confidence = line.confidence});
  }
  // Sparse text comes back in no particular order; the callers read top to bottom.
  std::ranges::stable_sort(lines, {}, &RecognizedLine::top);
  return lines;
}

std::expected<std::vector<RecognizedGlyphLine>, std::string> recognizeTextGlyphs(
    const QImage& image, double enlargement) {
  auto reading =
      read(image, std::clamp(std::isfinite(enlargement) ? enlargement : 2.0, 1.0, 2.0));
  if (!reading) return std::unexpected(reading.error());
  std::vector<RecognizedGlyphLine> lines;
  for (const ReadLine& line : reading->lines) {
    RecognizedGlyphLine glyphs = glyphLine(line, reading->factor);
    if (!glyphs.text.empty() && line.confidence >= kMinimumConfidence) {
      lines.push_back(std::move(glyphs));
    }
  }
  std::ranges::stable_sort(lines, {}, [](const RecognizedGlyphLine& l) { return l.box.top; });
  return lines;
}

}  // namespace torvik::platform
