#include "MacIME/Panels/PanelGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "MacIME/Panels/CaretGeometry.h"
#include "MacIME/Panels/HintView.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"

namespace torvik {
namespace {

// A 1440 × 900 primary screen with a 25-point menu bar at its top, and a 1920 × 1080 screen to
// its right with a 40-point dock at its bottom.
const std::vector<ScreenInfo> kScreens{
    {.frame = {{0, 0}, {1440, 900}}, .visibleFrame = {{0, 0}, {1440, 875}}},
    {.frame = {{1440, 0}, {1920, 1080}}, .visibleFrame = {{1440, 40}, {1920, 1040}}},
};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Rect caretAt(double x, double y) { return {{x, y}, {2, 18}}; }

TEST(PanelGeometry, PlacesThePanelNextToTheAnchorInsideTheCaretsScreen) {
  const Size bar{300, 60};
  struct Case {
    const char* name;
    Rect anchor;
    PanelGeometry::AnchorOptions options;
    Size size;
    Point expected;
  };
  const Case cases[] = {
      {"below", caretAt(100, 500), {}, bar, {100, 434}},
      {"prefer above with room", caretAt(100, 500), {.preferAbove = true}, bar, {100, 524}},
      {"no room below: above", caretAt(100, 30), {}, bar, {100, 54}},
      {"prefer above without room: below",
       caretAt(100, 850),
       {.preferAbove = true},
       bar,
       {100, 784}},
      {"leading offset", caretAt(100, 500), {.leading = 10}, bar, {90, 434}},
      {"gap", caretAt(100, 500), {.gap = 12}, bar, {100, 428}},
      {"near the right edge: 4 points inside", caretAt(1400, 500), {}, bar, {1136, 434}},
      {"left of every screen: primary, 4 points inside", caretAt(-50, 500), {}, bar, {4, 434}},
      {"second screen", caretAt(2000, 500), {}, bar, {2000, 434}},
      {"second screen above its dock", caretAt(2000, 60), {}, bar, {2000, 84}},
      {"second screen's right edge", caretAt(3350, 500), {}, bar, {3056, 434}},
      // Implausible anchors never take the panel off the screens.
      {"far off every screen", caretAt(5000, 5000), {}, bar, {1136, 815}},
      {"zero rectangle", {}, {}, bar, {4, 6}},
      {"not finite", {{kNaN, 10}, {1, 18}}, {}, bar, {720, 437.5 - 66}},
      {"wider than the screen: left edge on it", caretAt(100, 500), {}, {1500, 60}, {0, 434}},
      {"taller than the screen: top edge on it", caretAt(100, 500), {}, {300, 900}, {100, -25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect frame = PanelGeometry::placeNextToAnchor(c.anchor, c.size, c.options, kScreens);
    EXPECT_EQ(frame, (Rect{c.expected, c.size}));
  }
  // No screens at all: the fallback area.
  EXPECT_EQ(PanelGeometry::placeNextToAnchor(caretAt(1400, 500), bar, {}, {}),
            (Rect{{1136, 434}, bar}));
}

TEST(PanelGeometry, AMovedPanelKeepsItsTopLeftCornerInsideItsScreen) {
  struct Case {
    const char* name;
    Rect current;
    Size size;
    Point expected;
  };
  const Case cases[] = {
      {"grows downwards", {{100, 400}, {300, 60}}, {300, 100}, {100, 360}},
      {"shrinks upwards", {{100, 400}, {300, 60}}, {200, 30}, {100, 430}},
      {"no margin at the right edge", {{1250, 400}, {300, 60}}, {300, 60}, {1140, 400}},
      {"grows past the bottom", {{100, 10}, {300, 60}}, {300, 100}, {100, 0}},
      {"on the second screen", {{3200, 50}, {300, 60}}, {300, 60}, {3060, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PanelGeometry::keepMovedFrame(c.current, c.size, kScreens),
              (Rect{c.expected, c.size}));
  }
  EXPECT_EQ(PanelGeometry::keepMovedFrame({{5000, 400}, {300, 60}}, {300, 100}, {}),
            (Rect{{5000, 360}, {300, 100}}));
}

TEST(PanelGeometry, AShownPanelThatGrowsStaysOnItsScreen) {
  struct Case {
    const char* name;
    Rect grown;  // the frame after growing around its top-left corner
    Point expected;
  };
  const Case cases[] = {
      {"room to grow", {{100, 400}, {700, 60}}, {100, 400}},
      {"past the right edge: moves left, 4 points inside", {{1000, 400}, {700, 60}}, {736, 400}},
      {"past the bottom", {{100, -20}, {300, 60}}, {100, 0}},
      {"on the second screen past its right edge", {{3000, 400}, {700, 60}}, {2656, 400}},
      {"wider than the screen: its left part on it", {{300, 400}, {1500, 60}}, {4, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PanelGeometry::keptOnScreen(c.grown, kScreens), (Rect{c.expected, c.grown.size}));
  }
  EXPECT_EQ(PanelGeometry::keptOnScreen({{5000, 400}, {300, 60}}, {}),
            (Rect{{5000, 400}, {300, 60}}));
}

TEST(PanelGeometry, ARowMayTakeTheWholeWidthOfTheAnchorsScreen) {
  struct Case {
    const char* name;
    double preferred;
    Rect anchor;
    double width;
  };
  const Case cases[] = {
      {"primary screen", 560, caretAt(1400, 500), 1432},
      {"second screen", 560, caretAt(2000, 500), 1912},
      {"preferred wider than the screen", 2000, caretAt(100, 500), 2000},
      {"not finite: the primary screen", 560, {{kNaN, 10}, {1, 18}}, 1432},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PanelGeometry::rowWidth(c.preferred, c.anchor, kScreens), c.width);
  }
  EXPECT_EQ(PanelGeometry::rowWidth(560, caretAt(100, 500), {}), 1432);
}

TEST(CaretGeometry, PlausibleRectanglesAreSmallNonZeroAndOnAScreen) {
  struct Case {
    const char* name;
    Rect rect;
    bool plausible;
  };
  const Case cases[] = {
      {"a caret", caretAt(100, 100), true},
      {"at the origin", {{0, 0}, {2, 18}}, false},
      {"at x = 0 only", {{0, 100}, {2, 18}}, true},
      {"5 high", {{100, 100}, {2, 5}}, false},
      {"6 high", {{100, 100}, {2, 6}}, true},
      {"120 high", {{100, 100}, {2, 120}}, true},
      {"121 high", {{100, 100}, {2, 121}}, false},
      {"2000 wide", {{100, 100}, {2000, 18}}, true},
      {"2001 wide", {{100, 100}, {2001, 18}}, false},
      {"centre on the second screen", caretAt(2000, 1000), true},
      {"centre on no screen", caretAt(5000, 100), false},
      {"centre below the screens", caretAt(100, -10), false},
      {"x not a number", {{kNaN, 100}, {2, 18}}, false},
      {"height not a number", {{100, 100}, {2, kNaN}}, false},
      {"y infinite", {{100, std::numeric_limits<double>::infinity()}, {2, 18}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaretGeometry::isPlausible(c.rect, kScreens), c.plausible);
  }
  EXPECT_FALSE(CaretGeometry::isPlausible(caretAt(100, 100), {}));
}

TEST(CaretGeometry, ReliableCaretRectFallsBackToTheSelectionsFirstRectangle) {
  const Rect good = caretAt(100, 100);
  const Rect selection = caretAt(300, 100);
  const Rect zero{};
  struct Case {
    const char* name;
    std::optional<Rect> line;
    std::optional<Rect> selection;
    std::optional<Rect> expected;
    int selectionQueries;
  };
  const Case cases[] = {
      {"no client", std::nullopt, selection, std::nullopt, 0},
      {"plausible line rectangle", good, selection, good, 0},
      {"zero line rectangle: the selection's", zero, selection, selection, 1},
      {"no selection", zero, std::nullopt, std::nullopt, 1},
      {"implausible selection rectangle", zero, Rect{{100, 100}, {2, 200}}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int queries = 0;
    const auto result = CaretGeometry::reliableCaretRect(
        c.line,
        [&] {
          ++queries;
          return c.selection;
        },
        kScreens);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(queries, c.selectionQueries);
  }
}

TEST(CaretGeometry, CursorRectFallsBackToThePointer) {
  EXPECT_EQ(CaretGeometry::cursorRect({}, {500, 300}), (Rect{{500, 280}, {1, 18}}));
  EXPECT_EQ(CaretGeometry::cursorRect(caretAt(10, 20), {500, 300}), caretAt(10, 20));
  // Not plausible but not zero: used as the client gave it (the placement keeps the bar on a
  // screen).
  EXPECT_EQ(CaretGeometry::cursorRect(caretAt(9000, 9000), {500, 300}), caretAt(9000, 9000));
}

TEST(CaretGeometry, SentenceStartStaysWhileTheCaretStaysOnItsLine) {
  const Rect start = caretAt(100, 500);
  struct Case {
    const char* name;
    std::optional<Rect> current;
    Rect caret;
    bool sentenceEmpty;
    std::optional<int64_t> letters;
    Rect expected;
  };
  const Case cases[] = {
      {"a kept sentence keeps its start", start, caretAt(400, 300), false, 5, start},
      {"a kept sentence without start takes the caret", std::nullopt, caretAt(400, 300), false, 5,
       caretAt(400, 300)},
      {"no session", start, caretAt(150, 500), true, std::nullopt, caretAt(150, 500)},
      {"first letter", start, caretAt(150, 500), true, 1, caretAt(150, 500)},
      {"later letter on the line", start, caretAt(150, 503), true, 2, start},
      {"4 points off the line", start, caretAt(150, 504), true, 3, start},
      {"another line", start, caretAt(150, 480), true, 3, caretAt(150, 480)},
      {"caret left of the start", start, caretAt(90, 500), true, 3, caretAt(90, 500)},
      {"no start yet", std::nullopt, caretAt(150, 500), true, 3, caretAt(150, 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaretGeometry::nextSentenceStartRect(c.current, c.caret, c.sentenceEmpty, c.letters),
              c.expected);
  }
}

TEST(HintView, IsAtLeast64WideAndSitsUnderTheRectangle) {
  const test::FakeTextMeasurer measurer;
  // One character at 14: 14 + 24 < 64. A long text: its width + 24. Height: line + 12.
  EXPECT_EQ(HintView::draw("中", 14, measurer).size, (Size{64, 26}));
  EXPECT_EQ(HintView::draw("中文输入法已打开", 14, measurer).size, (Size{112 + 24, 26}));
  const PanelDrawing drawing = HintView::draw("中", 14, measurer);
  const auto& text = std::get<TextItem>(drawing.items.at(1));
  EXPECT_EQ(text.box.origin, (Point{25, 6}));
  EXPECT_EQ(text.weight, FontWeight::semibold);

  const Size size{64, 26};
  EXPECT_EQ(HintView::frame(caretAt(100, 500), size, kScreens), (Rect{{100, 468}, size}));
  // At the bottom of the screen it goes above the caret rather than off the screen or over the
  // caret (whose top is at 28); a rectangle too tall for either still leaves it on the screen.
  EXPECT_EQ(HintView::frame(caretAt(100, 10), size, kScreens), (Rect{{100, 34}, size}));
  EXPECT_EQ(HintView::frame(Rect{{100, 10}, {2, 880}}, size, kScreens),
            (Rect{{100, 875 - 26}, size}));
}

TEST(HintView, ALongAdviceComesInCentredLines) {
  const test::FakeTextMeasurer measurer;
  const PanelDrawing drawing = HintView::draw("中文\n中文输入法", 14, measurer);
  // The widest line decides the width; two lines 2 points apart.
  EXPECT_EQ(drawing.size.width, 70 + 24);
  EXPECT_GT(drawing.size.height, 2 * 14 + 12);
  std::vector<TextItem> lines;
  for (const auto& item : drawing.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) lines.push_back(*text);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].box.origin.x, 12 + 21);
  EXPECT_EQ(lines[1].box.origin.x, 12);
  EXPECT_GT(lines[1].box.origin.y, lines[0].box.origin.y);
}

}  // namespace
}  // namespace torvik
