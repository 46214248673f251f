#include "MacIME/ImageTranslate/ImageSelfTest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <optional>

#include "IMECore/AI/MacAI.h"
#include "IMECore/Languages/LangDetect.h"
#include "MacIME/Panels/PanelSettings.h"

namespace torvik::ImageTranslate {
namespace {

// Larger pictures are refused before they are decoded: a screen is far smaller, and a decoded
// picture of this size already takes 400 MB.
constexpr int64_t kMaxPixels = 100'000'000;

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

QRectF drawn(const Rect& r, double height) {
  return {r.minX(), height - r.maxY(), r.width(), r.height()};
}

std::string firstCharacters(const std::string& text, int count) {
  return QString::fromStdString(text).left(count).toStdString();
}

void writeBoxes(const Job& job, const std::string& output) {
  QImage boxes = job.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&boxes);
  const double h = boxes.height();
  const auto& order = job.order();
  for (size_t i = 0; i < job.blocks().size(); ++i) {
    const bool numbered = std::ranges::find(order, i) != order.end();
    painter.setPen(QPen(numbered ? QColor::fromRgbF(1, 0, 0) : QColor::fromRgbF(0, 0.5, 1), 2));
    painter.drawRect(drawn(job.blocks()[i].rect, h));
  }
  painter.setPen(QPen(QColor::fromRgbF(0, 0.7, 0.3), 1));
  for (const auto& w : job.words()) painter.drawRect(drawn(w.word.rect, h));
  painter.end();
  QString path = QString::fromStdString(output);
  path.replace(".png", "-boxes.png");
  static_cast<void>(boxes.save(path, "PNG"));
}

}  // namespace

Job::Environment settingsEnvironment() {
  const LearningPair pair = panelLearningPair();
  const LangCode chosen = panelTranslateTarget();
  return {.target =
              [pair, chosen](std::string_view text) {
                const auto detected = LangDetect::dominant(text);
                if (!detected || *detected == pair.native) return chosen;
                return pair.native;
              },
          .pair = [pair] { return pair; }};
}

int selfTest(const std::string& input, const std::string& output, bool translate) {
  QImageReader reader(QString::fromStdString(input));
  const QSize size = reader.size();
  if (size.isValid() && static_cast<int64_t>(size.width()) * size.height() > kMaxPixels) {
    line("读不了图：" + input);
    return 1;
  }
  // A picture larger than a job works on is decoded at that size straight away.
  const int64_t pixels = size.isValid() ? static_cast<int64_t>(size.width()) * size.height() : 0;
  if (pixels > Job::kMaxPixels) {
    const double scale =
        std::sqrt(static_cast<double>(Job::kMaxPixels) / static_cast<double>(pixels));
    reader.setScaledSize(QSize(std::max(1, static_cast<int>(size.width() * scale)),
                               std::max(1, static_cast<int>(size.height() * scale))));
  }
  const QImage image = reader.read();
  if (image.isNull()) {
    line("读不了图：" + input);
    return 1;
  }
  QElapsedTimer timer;
  timer.start();
  Job job(image, settingsEnvironment());
  const int64_t n = job.prepare();
  const auto words = job.words();
  std::string first;
  for (size_t i = 0; i < words.size() && i < 12; ++i) {
    if (i > 0) first += ' ';
    first += words[i].word.text;
  }
  line("英文单词 " + std::to_string(words.size()) + " 个，前 12 个：" + first);
  line("图 " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "，" +
       std::to_string(job.blocks().size()) + " 段，要翻 " + std::to_string(n) + " 段（译成" +
       std::string(job.target().promptName()) + "），识字分段 " + std::to_string(timer.elapsed()) +
       " ms");
  for (size_t i = 0; i < job.blocks().size(); ++i) {
    const Block& b = job.blocks()[i];
    const bool numbered = std::ranges::find(job.order(), i) != job.order().end();
    const double ink = i < job.styles().size() ? job.styles()[i].ink : 0;
    std::printf("#%d %s [%d,%d %dx%d] 行高 %.0f 行距 %.0f 行数 %d ink %.2f  %s\n",
                static_cast<int>(i), numbered ? "翻" : "  ", static_cast<int>(b.rect.minX()),
                static_cast<int>(b.rect.minY()), static_cast<int>(b.rect.width()),
                static_cast<int>(b.rect.height()), b.lineHeight, b.pitch,
                static_cast<int>(b.lines.size()), ink, firstCharacters(b.text, 80).c_str());
  }
  std::fflush(stdout);
  writeBoxes(job, output);

  std::map<int64_t, std::string> translations;
  if (translate && n > 0) {
    QElapsedTimer asked;
    asked.start();
    std::optional<AIResult> answer;
    MacAI::shared().chat(
        {.system = prompt(job.target()), .user = job.request(), .kind = "imgtranslate"},
        [&answer](AIResult result) { answer = std::move(result); });
    QEventLoop loop;
    while (!answer && asked.elapsed() < 120'000) {
      QTimer::singleShot(50, &loop, &QEventLoop::quit);
      loop.exec();
    }
    if (!answer || !*answer) {
      line("翻译失败：" + (answer ? answer->error().message() : std::string("没有回复")));
      return 1;
    }
    line("翻译 " + std::to_string(asked.elapsed()) + " ms\n" + **answer);
    translations = job.translations(**answer, true);
    line("对上 " + std::to_string(translations.size()) + "/" + std::to_string(n) + " 段");
  } else {
    // Without a model every numbered block is repainted with its number and its own text, as an
    // echoing model would answer, which runs the cover, the fit and the drawing.
    for (size_t k = 0; k < job.order().size(); ++k) {
      translations[static_cast<int64_t>(job.order()[k])] =
          "[" + std::to_string(k + 1) + "] " + job.blocks()[job.order()[k]].text;
    }
  }
  if (translate || !translations.empty()) {
    const QImage painted = render(image, job.blocks(), job.styles(), translations);
    if (!painted.isNull()) {
      static_cast<void>(painted.save(QString::fromStdString(output), "PNG"));
      line("已写出 " + output);
    }
  }
  return 0;
}

}  // namespace torvik::ImageTranslate
