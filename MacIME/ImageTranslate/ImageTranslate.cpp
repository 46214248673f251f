#include "MacIME/ImageTranslate/ImageTranslate.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ranges>

#include "IMECore/Languages/LangDetect.h"
#include "Vision/TextRecognizer.h"

namespace torvik {
namespace {

std::u32string scalarsOf(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
}

std::string utf8(const std::u32string& text) {
  return QString::fromStdU32String(text).toStdString();
}

bool isHan(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

// Letters and marks, as the letter set of the original platform counts them.
bool isLetterOrMark(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
      return true;
    default:
      return false;
  }
}

bool isAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordTail(char32_t c) { return isAsciiLetter(c) || c == U'\'' || c == U'’' || c == U'-'; }
bool isQuoteOrHyphen(char32_t c) { return c == U'\'' || c == U'’' || c == U'-'; }

std::string_view trimmedSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

platform::Rect united(const platform::Rect& a, const platform::Rect& b) {
  const double x0 = std::min(a.minX(), b.minX());
  const double y0 = std::min(a.minY(), b.minY());
  const double x1 = std::max(a.maxX(), b.maxX());
  const double y1 = std::max(a.maxY(), b.maxY());
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

}  // namespace

bool containsHan(std::string_view text) { return std::ranges::any_of(scalarsOf(text), isHan); }

namespace ImageTranslate {
namespace {

// Phase 1: fragments of one baseline, side by side, become one row.
bool joinsRow(const Line& row, const Line& line) {
  const double h = std::max(row.rect.height(), line.rect.height());
  return std::abs(row.rect.midY() - line.rect.midY()) < 0.3 * h &&
         std::abs(row.rect.height() - line.rect.height()) < 0.3 * h &&
         line.rect.minX() - row.rect.maxX() < 1.5 * h &&
         line.rect.minX() > row.rect.maxX() - 0.5 * h;
}

std::vector<Line> rows(const std::vector<Line>& lines) {
  std::vector<Line> sorted = lines;
  std::ranges::stable_sort(sorted, {}, [](const Line& l) { return l.rect.minX(); });
  std::vector<Line> result;
  for (Line& line : sorted) {
    const auto row = std::ranges::find_if(result, [&](const Line& r) { return joinsRow(r, line); });
    if (row == result.end()) {
      result.push_back(std::move(line));
      continue;
    }
    row->text += " " + line.text;
    row->rect = united(row->rect, line.rect);
    row->words.insert(row->words.end(), line.words.begin(), line.words.end());
  }
  return result;
}

// Phase 2: whether block `b` takes `row` as its next line.
bool accepts(const Block& b, const Line& row) {
  const double h = row.rect.height();
  const Line& last = b.lines.back();
  const double gap = last.rect.minY() - row.rect.maxY();
  bool spacing = true;
  double tolerance = 0.35;
  if (b.lines.size() == 1) {
    tolerance = gap < 0.6 * h ? 0.3 : 0.15;
  } else {
    spacing = std::abs((last.rect.maxY() - row.rect.maxY()) - b.pitch) < 0.35 * h;
  }
  const bool aligned = std::abs(last.rect.minX() - row.rect.minX()) < 0.8 * h ||
                       std::abs(last.rect.midX() - row.rect.midX()) < 0.8 * h;
  return -0.3 * h < gap && gap < 0.85 * h && spacing &&
         std::abs(last.rect.height() - h) < tolerance * std::max(last.rect.height(), h) &&
         aligned && last.rect.width() > 0.7 * row.rect.width();
}

void measure(Block& b) {
  std::vector<double> heights;
  for (const Line& l : b.lines) heights.push_back(l.rect.height());
  std::ranges::stable_sort(heights);
  b.lineHeight = heights[heights.size() / 2];
  if (b.lines.size() < 2) {
    b.centered = false;
    return;
  }
  const auto [minLeft, maxLeft] = std::ranges::minmax(
      b.lines | std::views::transform([](const Line& l) { return l.rect.minX(); }));
  const auto [minMid, maxMid] = std::ranges::minmax(
      b.lines | std::views::transform([](const Line& l) { return l.rect.midX(); }));
  b.centered = maxLeft - minLeft > 0.8 * b.lineHeight && maxMid - minMid < 0.8 * b.lineHeight;
}

}  // namespace

std::vector<Word> latinWords(std::string_view text, const std::vector<std::optional<Rect>>& boxes) {
  const std::u32string s = scalarsOf(text);
  std::vector<Word> words;
  size_t i = 0;
  while (i < s.size()) {
    if (!isAsciiLetter(s[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < s.size() && isWordTail(s[end])) ++end;
    std::optional<Rect> box;
    for (size_t k = i; k < end && k < boxes.size(); ++k) {
      if (boxes[k]) box = box ? united(*box, *boxes[k]) : *boxes[k];
    }
    size_t first = i;
    size_t last = end;
    while (first < last && isQuoteOrHyphen(s[first])) ++first;
    while (last > first && isQuoteOrHyphen(s[last - 1])) --last;
    if (box && last > first) words.push_back({utf8(s.substr(first, last - first)), *box});
    i = end;
  }
  return words;
}

std::vector<Line> recognize(const QImage& image) {
  // A capture of a screen at two pixels per point carries that ratio; its text is already large.
  const double ratio = image.devicePixelRatio();
  // Enlarged no further than the pixels a job works on at most.
  const double pixels = static_cast<double>(image.width()) * image.height();
  const double room = pixels > 0 ? std::sqrt(16'000'000.0 / pixels) : 2.0;
  auto found = platform::recognizeTextGlyphs(image, std::min(ratio > 0 ? 2.0 / ratio : 2.0, room));
  if (!found) return {};
  const double height = image.height();
  // The recogniser's boxes are y-down; ours grow upward from the bottom row.
  const auto flipped = [height](const platform::PixelBox& b) {
    return Rect{{static_cast<double>(b.left), height - b.bottom},
                {static_cast<double>(b.right - b.left), static_cast<double>(b.bottom - b.top)}};
  };
  std::vector<Line> lines;
  for (const auto& glyphs : *found) {
    const std::string_view text = trimmedSpacesAndTabs(glyphs.text);
    if (text.empty()) continue;
    std::vector<std::optional<Rect>> boxes;
    for (const auto& box : glyphs.scalarBoxes) {
      boxes.push_back(box ? std::optional<Rect>(flipped(*box)) : std::nullopt);
    }
    // The trimmed text starts where the untrimmed one does: recognised lines carry no edge spaces.
    lines.push_back({std::string(text), flipped(glyphs.box), latinWords(glyphs.text, boxes)});
  }
  return lines;
}

std::vector<Block> group(const std::vector<Line>& lines) {
  std::vector<Line> sorted = rows(lines);
  std::ranges::stable_sort(sorted, std::greater<>{}, [](const Line& l) { return l.rect.maxY(); });
  std::vector<Block> blocks;
  for (Line& row : sorted) {
    auto taker = blocks.rend();
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
      if (accepts(*b, row)) {
        taker = b;
        break;
      }
    }
    if (taker == blocks.rend()) {
      blocks.push_back({.lines = {row},
                        .rect = row.rect,
                        .lineHeight = row.rect.height(),
                        .pitch = 0,
                        .text = row.text,
                        .centered = false});
      continue;
    }
    Block& b = *taker;
    const bool han = containsHan(b.text) && containsHan(row.text);
    b.text += (han ? "" : " ") + row.text;
    b.rect = united(b.rect, row.rect);
    b.lines.push_back(std::move(row));
    b.pitch = (b.lines.front().rect.maxY() - b.lines.back().rect.maxY()) /
              static_cast<double>(b.lines.size() - 1);
  }
  for (Block& b : blocks) measure(b);
  return blocks;
}

bool isMostlyChinese(std::string_view text) {
  int64_t chinese = 0;
  int64_t counted = 0;
  for (const char32_t c : scalarsOf(text)) {
    if (isHan(c)) {
      ++chinese;
      ++counted;
    } else if (isLetterOrMark(c)) {
      ++counted;
    }
  }
  return counted > 0 && static_cast<double>(chinese) / static_cast<double>(counted) > 0.3;
}

bool needsTranslation(std::string_view text, LangCode target, const LearningPair& pair) {
  const std::u32string s = scalarsOf(text);
  if (std::ranges::count_if(s, isLetterOrMark) < 2) return false;
  if (std::ranges::find(s, U' ') == s.end()) {
    const std::string lower = QString::fromStdU32String(s).toLower().toStdString();
    if (lower.starts_with("http") || lower.starts_with("www.") ||
        lower.find("://") != std::string::npos) {
      return false;
    }
  }
  if (target == LangCode::zh) return !isMostlyChinese(text);
  if (target == LangCode::en && pair.native == LangCode::zh) return containsHan(text);
  const auto detected = LangDetect::dominant(text);
  return detected && *detected != target;
}

}  // namespace ImageTranslate
}  // namespace torvik
