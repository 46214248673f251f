#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include "MacIME/ImageTranslate/ImageTranslate.h"

namespace torvik::ImageTranslate {
namespace {

Block blockOf(Rect r) {
  Line line{"text", r, {}};
  return {{line}, r, r.height(), 0, "text", false};
}

// A page of `ground` with a filled bar of `ink` covering `share` of the line's box from its left.
Pixels page(QColor ground, QColor ink, const Rect& line, double share) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(ground);
  QPainter painter(&image);
  painter.fillRect(QRectF(line.minX(), 100 - line.maxY(), line.width() * share, line.height()),
                   ink);
  painter.end();
  return *Pixels::of(image);
}

TEST(Pixels, ReadsUpwardFromTheBottomRowAndClampsOutsideReads) {
  QImage image(100, 50, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixelColor(0, 0, QColor(10, 20, 30));    // top-left
  image.setPixelColor(99, 49, QColor(40, 50, 60));  // bottom-right
  const Pixels p = *Pixels::of(image);
  EXPECT_EQ(p.rgb(-5, 1'000'000), (RGB{10, 20, 30}));
  EXPECT_EQ(p.rgb(0, 49), (RGB{10, 20, 30}));
  EXPECT_EQ(p.rgb(99, 0), (RGB{40, 50, 60}));
  EXPECT_EQ(p.rgb(500, -3), (RGB{40, 50, 60}));
  EXPECT_FALSE(Pixels::of(QImage()).has_value());
}

TEST(Style, TakesTheRingsColourTheInksMeanAndItsShare) {
  const Rect line{{20, 40}, {100, 20}};
  struct Case {
    std::string name;
    QColor ground, ink;
    double share;  // of the line's box covered by ink
    RGB bg, fg;
    double minInk, maxInk;
  };
  const std::vector<Case> cases = {
      {"black on white", Qt::white, Qt::black, 0.5, {255, 255, 255}, {0, 0, 0}, 0.45, 0.55},
      {"white on dark",
       QColor(30, 30, 30),
       Qt::white,
       0.25,
       {30, 30, 30},
       {255, 255, 255},
       0.2,
       0.3},
      {"nothing but ground",
       QColor(200, 210, 220),
       QColor(200, 210, 220),
       1,
       {200, 210, 220},
       {200, 210, 220},
       0,
       0},
      // A distance of 48: the cut stays at 30, so the grey counts as ink.
      {"grey on white",
       Qt::white,
       QColor(239, 239, 239),
       0.5,
       {255, 255, 255},
       {239, 239, 239},
       0.45,
       0.55},
      // A distance of 21: under the cut of 30, no ink.
      {"faint grey", Qt::white, QColor(248, 248, 248), 0.5, {255, 255, 255}, {248, 248, 248}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Style s = style(blockOf(line), page(c.ground, c.ink, line, c.share));
    EXPECT_EQ(s.bg, c.bg);
    EXPECT_EQ(s.fg, c.fg);
    EXPECT_GE(s.ink, c.minInk);
    EXPECT_LE(s.ink, c.maxInk);
  }
}

TEST(Style, SurvivesLinesAtTheEdgeAndEmptyBoxes) {
  const Pixels p = page(Qt::white, Qt::black, {{0, 80}, {200, 20}}, 0.3);
  // The ring above the top edge reads the top row again.
  const Style top = style(blockOf({{0, 80}, {200, 20}}), p);
  EXPECT_EQ(top.bg, (RGB{255, 255, 255}));
  EXPECT_GT(top.ink, 0.2);
  // No inner sample: no ink, and no division by zero.
  const Style empty = style(blockOf({{50, 50}, {0, 0}}), p);
  EXPECT_EQ(empty.ink, 0);
  // A box far outside the picture reads clamped edge pixels.
  const Style outside = style(blockOf({{-1e9, 1e9}, {30, 30}}), p);
  EXPECT_GE(outside.ink, 0);
}

}  // namespace
}  // namespace torvik::ImageTranslate
