#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik::ImageTranslate {
namespace {

// 72 dots per inch, so that a font's point size is its size in the picture's pixels.
constexpr int kDotsPerMeter = 2835;
constexpr const char* kFamily = "Noto Sans CJK SC";

QFont fontOf(double size, bool bold) {
  QFont font(kFamily);
  font.setPointSizeF(std::max(size, 0.5));
  font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
  return font;
}

// The measuring device: a one-pixel picture at our resolution, so that layouts measure as they
// will paint.
QImage& measuringDevice() {
  thread_local QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
  }();
  return device;
}

struct Setting {
  QFont font;
  double pitch = 0;  // fixed line height, or 0 for the font's own
  bool centred = false;
};

// The text laid out in `width`, line after line; the layout's height is the last line's bottom.
void layOut(QTextLayout& layout, const Setting& setting, double width) {
  layout.setFont(setting.font);
  QTextOption option(setting.centred ? Qt::AlignHCenter : Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    if (setting.pitch > 0) {
      // A fixed line height, with the glyphs centred in it as the source's lines were.
      line.setLeadingIncluded(false);
      const double natural = line.ascent() + line.descent();
      line.setPosition(QPointF(0, y + (setting.pitch - natural) / 2));
      y += setting.pitch;
    } else {
      y += line.height();
    }
  }
  layout.endLayout();
}

double laidOutHeight(const QTextLayout& layout, const Setting& setting) {
  const int count = layout.lineCount();
  if (count == 0) return 0;
  if (setting.pitch > 0) return setting.pitch * count;
  const QTextLine last = layout.lineAt(count - 1);
  return last.y() + last.height();
}

double lineHeightOf(const Setting& setting) {
  if (setting.pitch > 0) return setting.pitch;
  const QFontMetricsF metrics(setting.font, &measuringDevice());
  return metrics.ascent() + metrics.descent() + metrics.leading();
}

bool isSeparator(char32_t c) { return c >= 0x3000 || QChar::isSpace(c); }

std::string lowerWithoutSpaces(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
  s.remove(QRegularExpression(QStringLiteral("\\s")));
  return s.toStdString();
}

QColor colourOf(const RGB& c) { return QColor(c.r, c.g, c.b); }

struct Measures {
  double width = 0;  // W
  double boldThreshold = 0;
  size_t translated = 0;
};

bool isCentredTitle(const Block& b, size_t k, const std::vector<Block>& blocks, double W) {
  const double h = b.lineHeight;
  if (b.lines.size() != 1 || !(std::abs(b.rect.midX() - 0.5 * W) < std::max(h, 0.03 * W))) {
    return false;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i == k) continue;
    const Rect& o = blocks[i].rect;
    if (std::abs(o.minX() - b.rect.minX()) < 0.5 * h && std::abs(o.midX() - b.rect.midX()) > h) {
      return false;
    }
  }
  return true;
}

struct Frame {
  double x = 0;
  double width = 0;
  double height = 0;
  bool title = false;
};

Frame frameOf(const Block& b, size_t k, const std::vector<Block>& blocks, double W) {
  const double h = b.lineHeight;
  double floor = 0;
  double right = W;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i == k) continue;
    const Rect& o = blocks[i].rect;
    if (o.maxY() <= b.rect.minY() + 1 && b.rect.minX() < o.maxX() && o.minX() < b.rect.maxX()) {
      floor = std::max(floor, o.maxY());
    }
    if (o.minX() >= b.rect.maxX() && b.rect.minY() < o.maxY() && o.minY() < b.rect.maxY()) {
      right = std::min(right, o.minX());
    }
  }
  const double margin = std::max(4.0, std::min(0.05 * W, b.rect.minX()));
  Frame f;
  if (isCentredTitle(b, k, blocks, W)) {
    f.title = true;
    f.width = std::min(W - 2 * margin, 1.3 * b.rect.width());
    f.x = b.rect.midX() - f.width / 2;
    f.height = 1.3 * b.rect.height();
  } else if (b.lines.size() == 1) {
    f.x = b.rect.minX();
    f.width = std::max(b.rect.width(), std::min(W - margin, right - 0.5 * h) - f.x);
    f.height = std::max(1.3 * b.rect.height(), b.rect.maxY() - floor - 0.6 * h);
  } else {
    f.x = b.rect.minX();
    f.width = b.rect.width();
    f.height = std::max(b.rect.height(), b.rect.maxY() - floor - 0.3 * h);
  }
  return f;
}

double boldThreshold(const std::vector<Style>& styles,
                     const std::map<int64_t, std::string>& translations) {
  std::vector<double> inks;
  for (const auto& [k, text] : translations) {
    if (k >= 0 && static_cast<size_t>(k) < styles.size()) inks.push_back(styles[k].ink);
  }
  if (inks.empty()) return 0;
  std::ranges::sort(inks);
  return 1.2 * inks[inks.size() / 4];
}

void paintBlock(QPainter& painter, const Block& b, size_t k, const std::vector<Block>& blocks,
                const Style& s, const std::string& text, const Measures& m, double H) {
  const double h = b.lineHeight;
  // Cover the source lines.
  for (const Line& line : b.lines) {
    const double grow = std::max(2.0, 0.12 * line.rect.height());
    painter.fillRect(QRectF(line.rect.minX() - grow, H - line.rect.maxY() - grow,
                            line.rect.width() + 2 * grow, line.rect.height() + 2 * grow),
                     colourOf(s.bg));
  }
  const Frame f = frameOf(b, k, blocks, m.width);
  const bool bold = s.ink > m.boldThreshold && m.translated > 1;
  const double start = 0.9 * h;
  double size = start;
  Setting setting{fontOf(size, bold), b.pitch, f.title || b.centered};
  const QString qtext = QString::fromStdString(text);
  QTextLayout layout(qtext, setting.font, &measuringDevice());
  const double smallest = 0.5 * start;
  if (start > smallest) {
    while (true) {
      layOut(layout, setting, f.width);
      if (laidOutHeight(layout, setting) <= f.height + 1 &&
          longestWord(text, size, bold) <= f.width) {
        break;
      }
      size *= 0.93;
      setting.pitch = b.pitch * size / start;
      setting.font = fontOf(size, bold);
      if (!(size > smallest)) {
        layOut(layout, setting, f.width);
        break;
      }
    }
  } else {
    layOut(layout, setting, f.width);
  }
  const double L = lineHeightOf(setting);
  // The frame's top edge lies half a line above the middle of the first source line, so the
  // first translated line sits where the first source line was.
  const double top = H - (b.lines.front().rect.midY() + 0.5 * L);
  const double bottom = top + f.height + L;
  painter.save();
  painter.setPen(colourOf(s.fg));
  painter.setClipRect(QRectF(f.x, top, f.width, f.height + L));
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // Lines that do not fit into the frame are cut off, as whole lines.
    const double lineBottom =
        setting.pitch > 0 ? (i + 1) * setting.pitch : line.y() + line.height();
    if (top + lineBottom > bottom + 0.5) break;
    line.draw(&painter, QPointF(f.x, top));
  }
  painter.restore();
}

}  // namespace

double longestWord(std::string_view text, double size, bool bold) {
  const std::u32string s =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
  std::u32string longest;
  std::u32string run;
  const auto close = [&] {
    if (run.size() > longest.size()) longest = run;
    run.clear();
  };
  for (const char32_t c : s) {
    if (isSeparator(c)) {
      close();
    } else {
      run += c;
    }
  }
  close();
  if (longest.empty()) return 0;
  const QFontMetricsF metrics(fontOf(size, bold), &measuringDevice());
  return metrics.horizontalAdvance(QString::fromStdU32String(longest));
}

QImage render(const QImage& image, const std::vector<Block>& blocks,
              const std::vector<Style>& styles,
              const std::map<int64_t, std::string>& translations) {
  if (image.isNull()) return {};
  QImage canvas = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  // Painted in the picture's own pixels, whatever screen density it was captured at.
  canvas.setDevicePixelRatio(1);
  canvas.setDotsPerMeterX(kDotsPerMeter);
  canvas.setDotsPerMeterY(kDotsPerMeter);
  QPainter painter(&canvas);
  if (!painter.isActive()) return {};
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const Measures m{static_cast<double>(canvas.width()), boldThreshold(styles, translations),
                   translations.size()};
  const double H = canvas.height();
  for (const auto& [k, text] : translations) {
    if (k < 0 || static_cast<size_t>(k) >= blocks.size() || text.empty()) continue;
    if (static_cast<size_t>(k) >= styles.size()) continue;
    const Block& b = blocks[static_cast<size_t>(k)];
    if (lowerWithoutSpaces(text) == lowerWithoutSpaces(b.text)) continue;
    paintBlock(painter, b, static_cast<size_t>(k), blocks, styles[static_cast<size_t>(k)], text, m,
               H);
  }
  painter.end();
  canvas.setDevicePixelRatio(image.devicePixelRatio());
  return canvas;
}

}  // namespace torvik::ImageTranslate
