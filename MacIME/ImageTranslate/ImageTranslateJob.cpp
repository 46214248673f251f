#include "MacIME/ImageTranslate/ImageTranslateJob.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace torvik::ImageTranslate {
namespace {

int64_t graphemes(const std::string& text) {
  const QString s = QString::fromStdString(text);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  int64_t count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QImage bounded(QImage image) {
  const int64_t pixels = static_cast<int64_t>(image.width()) * image.height();
  if (pixels <= Job::kMaxPixels) return image;
  const double scale =
      std::sqrt(static_cast<double>(Job::kMaxPixels) / static_cast<double>(pixels));
  const double ratio = image.devicePixelRatio();
  QImage smaller = image.scaled(std::max(1, static_cast<int>(image.width() * scale)),
                                std::max(1, static_cast<int>(image.height() * scale)),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  smaller.setDevicePixelRatio(ratio);
  return smaller;
}

}  // namespace

Job::Job(QImage image, Environment environment)
    : image_(bounded(std::move(image))), environment_(std::move(environment)) {}

int64_t Job::prepare() { return prepare(recognize(image_)); }

int64_t Job::prepare(const std::vector<Line>& lines) {
  blocks_ = group(lines);
  std::string all;
  for (const Block& b : blocks_) {
    if (!all.empty()) all += ' ';
    all += b.text;
  }
  if (environment_.target) target_ = environment_.target(all);
  if (const auto pixels = Pixels::of(image_)) {
    styles_.clear();
    for (const Block& b : blocks_) styles_.push_back(style(b, *pixels));
  }
  order_.clear();
  if (styles_.size() == blocks_.size()) {
    const LearningPair pair = environment_.pair ? environment_.pair() : LearningPair{};
    for (size_t i = 0; i < blocks_.size(); ++i) {
      if (needsTranslation(blocks_[i].text, target_, pair)) order_.push_back(i);
    }
  }
  return static_cast<int64_t>(order_.size());
}

std::string Job::request() const {
  std::string text;
  int64_t count = 0;
  for (size_t k = 1; k <= order_.size(); ++k) {
    std::string body = blocks_[order_[k - 1]].text;
    std::ranges::replace(body, '\n', ' ');
    const std::string line = "[" + std::to_string(k) + "] " + body + "\n";
    const int64_t length = graphemes(line);
    if (count + length > kMaxRequestCharacters) break;
    text += line;
    count += length;
  }
  return text;
}

std::map<int64_t, std::string> Job::translations(std::string_view reply, bool complete) const {
  std::map<int64_t, std::string> result;
  for (auto& [n, text] : parse(reply, complete)) {
    if (n >= 1 && n <= static_cast<int64_t>(order_.size())) {
      result[static_cast<int64_t>(order_[static_cast<size_t>(n - 1)])] = std::move(text);
    }
  }
  return result;
}

std::vector<Job::PickableWord> Job::words() const {
  std::vector<PickableWord> result;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    for (const Line& line : blocks_[b].lines) {
      std::vector<Word> sorted = line.words;
      std::ranges::stable_sort(sorted, {}, [](const Word& w) { return w.rect.minX(); });
      for (Word& w : sorted) result.push_back({std::move(w), b});
    }
  }
  return result;
}

}  // namespace torvik::ImageTranslate
