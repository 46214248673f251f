#include "MacIME/Panels/PanelRender.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/CandidateBarWidget.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/QtTestApp.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// Golden renders: the real font, offscreen. Each is written under the build tree for a person to
// look at, and checked by its size and by pixels sampled where the drawing says what lies there.
class PanelRenderTest : public testing::Test {
 protected:
  PanelRenderTest() {
    // The interface texts of the renders (the language button, the hint) in the source language.
    L10n::setLanguage("zh-Hans");
    view_ = std::make_shared<const CandidateBarView>(QtTextMeasurer::shared(),
                                                     [] { return LangCode(LangCode::en); });
  }

  ~PanelRenderTest() override { L10n::resetForTesting(); }

  QImage render(QWidget& widget, const std::string& name) {
    QImage image = renderView(widget);
    const fs::path folder = TORVIK_PANEL_RENDER_DIR;
    fs::create_directories(folder);
    EXPECT_TRUE(renderViewToPng(widget, folder / (name + ".png")));
    // Twice the resolution, for a closer look.
    const QImage doubled = renderView(widget, 2);
    EXPECT_EQ(doubled.size(), image.size() * 2);
    EXPECT_TRUE(renderViewToPng(widget, folder / (name + "@2x.png"), 2));
    return image;
  }

  static std::vector<CandidateItem> items(const std::vector<std::string>& texts, int64_t firstId,
                                          bool labels) {
    std::vector<CandidateItem> result;
    for (size_t i = 0; i < texts.size(); ++i) {
      result.push_back({.id = firstId + static_cast<int64_t>(i),
                        .label = labels ? std::to_string(i + 1) : std::string(),
                        .text = texts[i]});
    }
    return result;
  }

  static const HitRegion& region(const PanelDrawing& drawing, RegionAction action, int64_t id = 0) {
    for (const auto& r : drawing.regions) {
      if (r.key.action == action && (id == 0 || r.id == id)) return r;
    }
    ADD_FAILURE() << "no such region";
    return drawing.regions.front();
  }

  static QColor pixel(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }

  static void expectColor(const QColor& actual, const QColor& expected, int tolerance = 3) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
  }

  // Pixels in the rectangle for which `test` holds.
  template <typename Test>
  static int pixelsIn(const QImage& image, const Rect& rect, Test test) {
    int count = 0;
    for (int y = static_cast<int>(rect.minY()); y < static_cast<int>(rect.maxY()); ++y) {
      for (int x = static_cast<int>(rect.minX()); x < static_cast<int>(rect.maxX()); ++x) {
        count += test(image.pixelColor(x, y)) ? 1 : 0;
      }
    }
    return count;
  }

  // Pixels noticeably darker than white: ink of texts and symbols.
  static int inkIn(const QImage& image, const Rect& rect) {
    return pixelsIn(image, rect,
                    [](const QColor& c) { return c.alpha() > 200 && c.lightness() < 160; });
  }

  void expectSizeOf(const QImage& image, const PanelDrawing& drawing) {
    EXPECT_EQ(image.width(), static_cast<int>(std::ceil(drawing.size.width)));
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(drawing.size.height)));
  }

  // Renders the bar, checks that it is the drawing's size at the bar width, and that the
  // selected cell is filled with brand beside its text.
  QImage renderBar(CandidateBarWidget& widget, const std::string& name, int width) {
    QImage image = render(widget, name);
    const PanelDrawing& drawing = widget.drawing();
    expectSizeOf(image, drawing);
    EXPECT_EQ(image.width(), width);
    const Rect selected = region(drawing, RegionAction::pick, model_.selected()).rect;
    expectColor(pixel(image, selected.minX() + 4, selected.midY()), brand_);
    return image;
  }

  const QColor white_{255, 255, 255};
  const QColor brand_{33, 168, 110};
  std::shared_ptr<const CandidateBarView> view_;
  CandidateModel model_;
};

TEST_F(PanelRenderTest, PlainPage) {
  model_.setLearningMode(false);
  model_.setItems(items({"你好", "拟好", "妮好", "泥濠", "你", "尼", "呢"}, 100, true));
  model_.setSelected(100);
  model_.setHasMore(true);
  model_.setMinWidth(520);
  CandidateBarWidget widget(model_, view_);
  const QImage image = renderBar(widget, "plain-page", 520);
  const PanelDrawing& drawing = widget.drawing();
  EXPECT_EQ(pixel(image, 0, 0).alpha(), 0);  // outside the rounded corner
  expectColor(pixel(image, 2, drawing.size.height / 2), white_);
  const Rect other = region(drawing, RegionAction::pick, 103).rect;
  expectColor(pixel(image, other.minX() + 4, other.midY()), white_);
  EXPECT_GT(inkIn(image, other), 40);  // its label and text
  EXPECT_GT(inkIn(image, region(drawing, RegionAction::toggleExpand).rect), 3);
}

TEST_F(PanelRenderTest, PageWithGlosses) {
  std::vector<CandidateItem> page = items({"你好", "拟好", "妮好", "泥濠", "hello"}, 0, true);
  page[0].gloss = "hello";
  page[1].gloss = "draft well";
  page[2].note = "人名";
  page[3].gloss = "…";
  page[4].isEnglish = true;
  page[4].meaning = "你好";
  model_.setLearningMode(true);
  model_.setCommandHint(true);
  model_.setTranslateLang(LangCode::en);
  model_.setItems(page);
  model_.setSelected(1);
  model_.setPage(1);
  model_.setMinWidth(560);
  CandidateBarWidget widget(model_, view_);
  const QImage image = renderBar(widget, "page-with-glosses", 560);
  const PanelDrawing& drawing = widget.drawing();
  const Rect gloss = region(drawing, RegionAction::speakGloss, 0).rect;
  EXPECT_GT(inkIn(image, gloss), 10);
  EXPECT_LT(gloss.maxY(), region(drawing, RegionAction::pick, 0).rect.maxY() - 10);  // above
  const Rect button = region(drawing, RegionAction::languageMenu).rect;
  EXPECT_GT(inkIn(image, button), 20);  // keycap, name and chevron

  // The pointer over the first gloss: underlined, in brand, with the speaker after it.
  const QPointF over(gloss.midX(), gloss.midY());
  QMouseEvent move(QEvent::MouseMove, over, widget.mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &move);
  ASSERT_TRUE(widget.hovered().has_value());
  const QImage hovered = render(widget, "page-with-glosses-hover");
  const Rect hoveredGloss = region(widget.drawing(), RegionAction::speakGloss, 0).rect;
  EXPECT_GT(hoveredGloss.width(), gloss.width());  // room for the speaker
  const int brandInk = pixelsIn(hovered, hoveredGloss, [](const QColor& c) {
    return c.green() > c.red() + 60 && c.green() > c.blue() + 20;
  });
  EXPECT_GT(brandInk, 20);
}

TEST_F(PanelRenderTest, ExpandedGrid) {
  model_.setLearningMode(false);
  model_.setItems(items({"你好", "拟好", "妮好"}, 0, true));
  model_.setRows({items({"你好", "拟好", "妮好", "泥濠", "你", "尼", "呢"}, 0, true),
                  items({"腻", "倪", "逆", "匿名的", "溺", "霓"}, 7, false),
                  items({"妮", "昵称", "拟"}, 13, false)});
  model_.setSelected(2);
  model_.setMinWidth(520);
  CandidateBarWidget widget(model_, view_);
  const QImage image = renderBar(widget, "expanded-grid", 520);
  const PanelDrawing& drawing = widget.drawing();
  EXPECT_EQ(region(drawing, RegionAction::pick, 2).rect.width(), 64);
  EXPECT_GT(inkIn(image, region(drawing, RegionAction::toggleExpand).rect), 3);
  int dividers = 0;
  for (const auto& item : drawing.items) {
    const auto* shape = std::get_if<ShapeItem>(&item);
    if (!shape || shape->rect.height() != 1) continue;
    ++dividers;
    // A faint line: the darker of the two pixel rows it may straddle.
    const double y = std::floor(shape->rect.minY());
    const int lightness =
        std::min(pixel(image, 40, y).lightness(), pixel(image, 40, y + 1).lightness());
    EXPECT_LT(lightness, 250);
    EXPECT_GT(lightness, 200);
  }
  EXPECT_EQ(dividers, 2);
}

TEST_F(PanelRenderTest, CommandHint) {
  CommandHintWidget widget(
      CommandHint::Kind::english, [] { return LearningPair::defaultPair(); },
      QtTextMeasurer::shared());
  const QImage image = render(widget, "command-hint");
  const PanelDrawing& drawing = widget.drawing();
  expectSizeOf(image, drawing);
  EXPECT_GT(drawing.size.width, 40);
  // The keycap's outline and sign and the title, on a transparent background.
  const int opaque =
      pixelsIn(image, {{0, 0}, drawing.size}, [](const QColor& c) { return c.alpha() > 100; });
  EXPECT_GT(opaque, 30);
  EXPECT_EQ(image.pixelColor(image.width() - 1, 0).alpha(), 0);
}

}  // namespace
}  // namespace torvik
