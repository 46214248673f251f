#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/ImageZoomPanel.h"
#include "MacIME/Panels/PanelImageQt.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyBubbleWidget.h"
#include "MacIME/Panels/ReplyView.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "MacIME/Panels/TranslationWidget.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using ReplyPhase = ReplyModel::Phase;

// A stand-in for a captured chat window: a light page with a few dark bars of "text".
std::shared_ptr<const PanelImage> chatPicture(int width, int height, double scale) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(236, 240, 245));
  QPainter painter(&image);
  painter.fillRect(QRect(0, 0, width, height / 8), QColor(60, 90, 160));
  for (int row = 0; row < 5; ++row) {
    const int y = height / 5 + row * height / 7;
    const bool mine = row % 2 == 1;
    const int w = width / 2 - row * width / 30;
    painter.fillRect(QRect(mine ? width - w - width / 12 : width / 12, y, w, height / 14),
                     mine ? QColor(140, 220, 120) : QColor(255, 255, 255));
  }
  painter.end();
  image.setDevicePixelRatio(scale);
  return panelImage(image);
}

// Golden renders of the cards and reply panels in the real font, offscreen. Each is written under
// the build tree for a person to look at and checked by its size and by pixels sampled where the
// drawing says what lies there.
class ReplyRenderTest : public testing::Test {
 protected:
  ReplyRenderTest() { L10n::setLanguage("zh-Hans"); }
  ~ReplyRenderTest() override { L10n::resetForTesting(); }

  QImage render(PanelDrawingView& widget, const std::string& name) {
    QImage image = renderView(widget);
    const fs::path folder = TORVIK_PANEL_RENDER_DIR;
    fs::create_directories(folder);
    EXPECT_TRUE(renderViewToPng(widget, folder / (name + ".png")));
    EXPECT_TRUE(renderViewToPng(widget, folder / (name + "@2x.png"), 2));
    const PanelDrawing& drawing = widget.drawing();
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(drawing.size.width))) << name;
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(drawing.size.height))) << name;
    return image;
  }

  static const HitRegion& region(const PanelDrawingView& widget, RegionAction action,
                                 int index = -1) {
    const auto& regions = widget.drawing().regions;
    for (const HitRegion& r : regions) {
      if (r.key.action == action && (index < 0 || r.key.index == index)) return r;
    }
    ADD_FAILURE() << "no region " << static_cast<int>(action);
    return regions.front();
  }

  template <typename Test>
  static int pixelsIn(const QImage& image, const Rect& rect, Test test) {
    int count = 0;
    for (int y = std::max(0, static_cast<int>(rect.minY()));
         y < static_cast<int>(rect.maxY()) && y < image.height(); ++y) {
      for (int x = std::max(0, static_cast<int>(rect.minX()));
           x < static_cast<int>(rect.maxX()) && x < image.width(); ++x) {
        count += test(image.pixelColor(x, y)) ? 1 : 0;
      }
    }
    return count;
  }
  static Rect whole(const QImage& image) {
    return {{0, 0}, {static_cast<double>(image.width()), static_cast<double>(image.height())}};
  }
  // Ink: text and symbols darker than the frosted fill.
  static bool ink(const QColor& c) { return c.alpha() > 200 && c.lightness() < 170; }
  // The accent green, full or nearly.
  static bool green(const QColor& c) {
    return c.alpha() > 200 && c.green() > c.red() + 60 && c.green() > c.blue() + 30;
  }
  static bool greyInk(const QColor& c) { return ink(c) && std::abs(c.green() - c.red()) < 30; }
  static bool white(const QColor& c) { return c.alpha() > 200 && c.lightness() > 245; }
  static QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
  }
  // The frosted backdrop: the window colour, nearly opaque.
  static void expectFrosted(const QColor& c) {
    EXPECT_GT(c.alpha(), 235);
    EXPECT_LT(c.alpha(), 250);
    EXPECT_GT(c.lightness(), 215);
    EXPECT_LT(std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()), 8);
  }

  std::shared_ptr<const TextMeasurer> measurer_ = QtTextMeasurer::shared();
};

TEST_F(ReplyRenderTest, Card) {
  TranslationModel model;
  TranslationWidget widget(model, measurer_);
  QImage image = render(widget, "card-loading");
  EXPECT_EQ(image.size(), QSize(26, 22));  // a 12-point spinner inset 7 and 5
  EXPECT_EQ(at(image, 0, 0).alpha(), 0);   // outside the rounded corner
  expectFrosted(at(image, 3, 11));
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::spinner).rect,
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            6);

  model.setPhase(TranslationModel::Phase::result("Shall we have dinner together tonight?"));
  image = render(widget, "card-result");
  expectFrosted(at(image, 4, image.height() / 2.0));
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::copy).rect, ink), 150);
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::speak).rect, green), 12);
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::close).rect, ink), 4);
  const int plainHeight = image.height();

  model.setOffHint(true);
  image = render(widget, "card-result-hint");
  EXPECT_GT(image.height(), plainHeight + 10);  // the hint line under the text

  model.setOffHint(false);
  model.setCopied(true);
  image = render(widget, "card-copied");
  const Rect copied = region(widget, RegionAction::copy).rect;
  EXPECT_GT(pixelsIn(image, copied, green), 60);  // the notice in the accent colour
  EXPECT_EQ(pixelsIn(image, copied, greyInk), 0);

  model.setCopied(false);
  model.setPhase(TranslationModel::Phase::result(
      "The meeting has been moved to Thursday afternoon because the projector in the large "
      "room is broken, so please bring your own laptop and the printed handouts."));
  image = render(widget, "card-long");
  EXPECT_EQ(region(widget, RegionAction::copy).rect.width(), 420);
  EXPECT_GT(region(widget, RegionAction::copy).rect.height(), 50);  // three lines

  model.setPhase(TranslationModel::Phase::failed("翻译失败：网络连接超时"));
  model.setOffHint(true);
  image = render(widget, "card-failed");
  EXPECT_EQ(pixelsIn(image, whole(image), green), 0);  // no speaker
  EXPECT_GT(pixelsIn(image, {{9, 5}, {120, 20}},
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            40);
}

std::vector<ReplySuggestion> suggestions(bool english) {
  std::vector<ReplySuggestion> items = {
      {"体贴", "辛苦啦！今晚早点休息，周末我请你吃好吃的～",
       "You've worked hard! Rest early tonight."},
      {"", "收到，我这边没问题，明天上午十点前把材料发给你。",
       "Got it. I'll send the files by 10 tomorrow."},
      {"幽默", "这个点还在加班，老板应该给你颁个劳模奖哈哈",
       "Still working at this hour? You deserve a medal."},
  };
  if (!english) {
    for (auto& item : items) item.english.clear();
  }
  return items;
}

void fillResults(ReplyModel& model, bool english) {
  model.setConversation("今天又加班到十点，累死了，明天还要早起开会。");
  model.setSourceTitle("剪贴板");
  model.setItems(suggestions(english));
  model.setPhase(ReplyModel::Phase::results());
  model.setFilledIndex(0);
}

TEST_F(ReplyRenderTest, Panel) {
  ReplyModel model;
  ReplyWidget widget(model, measurer_);
  QImage image = render(widget, "reply-collapsed-loading");
  EXPECT_LT(image.width(), 260);
  EXPECT_LT(image.height(), 34);
  EXPECT_TRUE(green(at(image, 5 + 3, image.height() / 2.0)));  // the badge's left edge
  EXPECT_EQ(at(image, 0, 0).alpha(), 0);                       // outside the capsule
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::spinner).rect,
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            4);

  fillResults(model, true);
  image = render(widget, "reply-collapsed-results");
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::collapse, 0).rect, ink), 8);
  EXPECT_GT(image.width(), 400);  // the suggestion, its counter and the buttons

  model.setCollapsed(false);
  image = render(widget, "reply-results");
  EXPECT_EQ(image.width(), 420);
  expectFrosted(at(image, 7, image.height() / 2.0));
  // The chosen tone on its green capsule, the others on the grey track.
  const Rect chosen = region(widget, RegionAction::tone, 0).rect;
  EXPECT_TRUE(green(at(image, chosen.minX() + 5, chosen.midY())));
  const Rect other = region(widget, RegionAction::tone, 1).rect;
  EXPECT_FALSE(green(at(image, other.minX() + 5, other.midY())));
  // The filled row is tinted green; the next one is not.
  const QColor filled = at(image, region(widget, RegionAction::pick, 0).rect.minX() + 4,
                           region(widget, RegionAction::pick, 0).rect.midY());
  const QColor plain = at(image, region(widget, RegionAction::pick, 1).rect.minX() + 4,
                          region(widget, RegionAction::pick, 1).rect.midY());
  EXPECT_GT(filled.green(), filled.red() + 8);
  EXPECT_LT(std::abs(plain.green() - plain.red()), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(pixelsIn(image, region(widget, RegionAction::speak, i).rect, green), 6) << i;
  }
  const int withEnglish = image.height();

  model.setFilledIndex(std::nullopt);
  model.setStreaming(true);
  model.setDraft("要不要我帮你");
  image = render(widget, "reply-results-streaming");
  EXPECT_GT(image.height(), withEnglish + 20);                     // the row of the next suggestion
  EXPECT_EQ(region(widget, RegionAction::spinner).key.index, 10);  // the smallest spinner

  model.setStreaming(false);
  model.setDraft("");
  model.setItems(suggestions(false));
  image = render(widget, "reply-rows-plain");
  EXPECT_LT(image.height(), withEnglish - 30);  // three lines of English fewer
  EXPECT_EQ(pixelsIn(image, {{300, 180}, {100, image.height() - 230.0}}, green), 0);

  model.setItems({});
  model.setPhase(ReplyPhase::loading());
  image = render(widget, "reply-loading");
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::spinner).rect,
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            8);

  model.setPhase(ReplyPhase::message("先选中或复制（⌘C）一段对方发来的消息，再按 ⌃⇧R"));
  image = render(widget, "reply-message");
  // The hint between the tone bar and the keyboard line, in grey ink.
  const double below = region(widget, RegionAction::tone, 0).rect.maxY();
  EXPECT_GT(pixelsIn(image, {{14, below + 10}, {392, 40}},
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            150);
  EXPECT_TRUE(std::none_of(
      widget.drawing().regions.begin(), widget.drawing().regions.end(), [](const HitRegion& r) {
        return r.key.action == RegionAction::pick || r.key.action == RegionAction::spinner;
      }));
}

TEST_F(ReplyRenderTest, PanelWithContext) {
  ReplyModel model;
  fillResults(model, true);
  model.setCollapsed(false);
  model.setSourceTitle("聊天窗口");
  model.setConversation("");
  model.setStyleNote("按你的说话风格写（参考你发过的 128 条消息）");
  model.setContextNote("已读取聊天窗口：张三（最近 12 条消息）");
  model.setContextText("张三：今天又加班到十点\n我：辛苦了\n张三：明天还要早起开会，好烦\n");
  model.setContextThumbnail(chatPicture(480, 360, 2));
  model.setContextExpanded(true);
  ReplyWidget widget(model, measurer_);
  QImage image = render(widget, "reply-context");
  // The picture: its blue title bar at the top of the thumbnail, the badge's dark disc at its
  // bottom-right corner, and the recognised text in the text widget.
  const Rect thumbnail = region(widget, RegionAction::zoomImage).rect;
  EXPECT_EQ(thumbnail.size, (Size{150, 112.5}));
  const QColor bar = at(image, thumbnail.midX(), thumbnail.minY() + 6);
  EXPECT_GT(bar.blue(), bar.red() + 60);
  EXPECT_LT(at(image, thumbnail.maxX() - 6.5, thumbnail.maxY() - 12.3).lightness(), 150);
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::textBox).rect,
                     [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 200; }),
            100);
  EXPECT_TRUE(green(at(image, region(widget, RegionAction::sendImage, 0).rect.minX() + 6,
                       region(widget, RegionAction::sendImage, 0).rect.midY())));

  model.setContextNeedsPermission(true);
  model.setContextExpanded(false);
  model.setContextNote("开启「屏幕录制」权限后，可参考聊天窗口上下文");
  image = render(widget, "reply-permission");
  EXPECT_GT(pixelsIn(image, region(widget, RegionAction::openSettings).rect, green), 30);
}

TEST_F(ReplyRenderTest, ToneBarVariants) {
  ReplyModel model;
  fillResults(model, false);
  model.setCollapsed(false);
  struct Case {
    double width;
    ReplyView::ToneBar variant;
  };
  const Case cases[] = {{420, ReplyView::ToneBar::labelled},
                        {330, ReplyView::ToneBar::unlabelled},
                        {300, ReplyView::ToneBar::scrolling}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(ReplyView::toneBarFor(*measurer_, model.tone(), c.width - 28), c.variant);
    ReplyWidget widget(model, measurer_, {.width = c.width});
    const QImage image =
        render(widget, "reply-tones-" + std::to_string(static_cast<int>(c.variant)));
    EXPECT_EQ(image.width(), c.width);
    // "换一批" spelled out only in the first form: much more green ink.
    const int moreInk = pixelsIn(image, region(widget, RegionAction::more).rect, green);
    if (c.variant == ReplyView::ToneBar::labelled) {
      EXPECT_GT(moreInk, 80);
    } else {
      EXPECT_LT(moreInk, 40);
      EXPECT_GT(moreInk, 5);
    }
    // The scrolling track cuts the last chip off at its right end.
    const Rect last = region(widget, RegionAction::tone, 4).rect;
    EXPECT_EQ(last.width() < 40, c.variant == ReplyView::ToneBar::scrolling);
  }
}

TEST_F(ReplyRenderTest, BubbleAndZoom) {
  ReplyBubbleModel model;
  ReplyBubbleWidget widget(model, measurer_);
  QImage image = render(widget, "bubble");
  const Rect pill = region(widget, RegionAction::tap).rect;
  EXPECT_EQ(pill.origin, (Point{3, 3}));
  EXPECT_EQ(at(image, 1, 1).alpha(), 0);  // the transparent margin
  EXPECT_TRUE(green(at(image, pill.minX() + 4, pill.midY())));
  EXPECT_GT(pixelsIn(image, pill, white), 40);  // the symbol and the text

  ImageZoomWindow zoom(chatPicture(480, 360, 2), {360, 270}, measurer_, nullptr);
  image = render(zoom, "zoom");
  EXPECT_EQ(image.size(), QSize(360, 270));
  EXPECT_EQ(at(image, 0, 0).alpha(), 0);  // the rounded corner
  const QColor page = at(image, 180, 250);
  EXPECT_GT(page.lightness(), 220);  // the picture, stretched to the view
  const QColor title = at(image, 180, 12);
  EXPECT_GT(title.blue(), title.red() + 60);
  EXPECT_LT(at(image, 360 - 10 - 4, 10 + 11).lightness(), 120);  // the close mark's disc
}

}  // namespace
}  // namespace torvik
