#include "MacIME/Panels/FloatingPanel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/Screens.h"
#include "Foundation/ManualRunLoop.h"
#include "MacIME/Panels/CandidatePanel.h"
#include "MacIME/Panels/HintPanel.h"
#include "MacIME/Panels/ImageZoomPanel.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/QtTestApp.h"

namespace torvik {
namespace {

class FloatingPanelTest : public testing::Test {
 protected:
  FloatingPanelTest() {
    loop_.installAsMainQueue();
    model_.setLearningMode(false);
    model_.setItems(
        {{.id = 0, .label = "1", .text = "你好"}, {.id = 1, .label = "2", .text = "拟好"}});
    model_.onPick = [this](int64_t id) { picks_.push_back(id); };
    bar_ = std::make_unique<CandidatePanel>(
        model_, std::make_shared<const CandidateBarView>(QtTextMeasurer::shared(),
                                                         [] { return LangCode(LangCode::en); }));
  }

  // Sends a left-button event to the bar's view at a point of the view, with its global
  // position and a timestamp in seconds.
  void mouse(QEvent::Type type, QPointF local, double seconds) {
    QWidget& view = bar_->widget();
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, local, view.mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    event.setTimestamp(static_cast<quint64>(seconds * 1000));
    QCoreApplication::sendEvent(&view, &event);
  }

  QPointF cellCentre(int64_t id) {
    for (const auto& region : bar_->widget().drawing().regions) {
      if (region.key.action == RegionAction::pick && region.id == id) {
        return {region.rect.midX(), region.rect.midY()};
      }
    }
    ADD_FAILURE() << "no cell " << id;
    return {};
  }

  platform::ManualRunLoop loop_;
  CandidateModel model_;
  std::vector<int64_t> picks_;
  std::unique_ptr<CandidatePanel> bar_;
  const Rect caret_{{100, 300}, {2, 18}};
};

TEST_F(FloatingPanelTest, IsANonActivatingToolWindowPlacedUnderTheCaret) {
  FloatingPanel& panel = bar_->panel();
  const Qt::WindowFlags flags = panel.windowFlags();
  for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowDoesNotAcceptFocus,
                                    Qt::WindowStaysOnTopHint, Qt::BypassWindowManagerHint}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(panel.canBecomeKey());

  panel.show(caret_, {.gap = 6});
  ASSERT_TRUE(bar_->isVisible());
  const QSize hint = bar_->widget().sizeHint();
  const Rect expected = PanelGeometry::placeNextToAnchor(
      caret_, {static_cast<double>(hint.width()), static_cast<double>(hint.height())}, {.gap = 6},
      platform::screens());
  EXPECT_EQ(panel.desktopFrame(), expected);
  EXPECT_EQ(panel.desktopFrame().maxY(), caret_.minY() - 6);

  // New content while shown: the panel follows the view's new size on the next placement.
  model_.setItems({{.id = 0, .label = "1", .text = "你好你好你好"}});
  panel.show(caret_, {.gap = 6});
  EXPECT_EQ(panel.desktopFrame().width(), bar_->widget().sizeHint().width());
  panel.orderOut();
  EXPECT_FALSE(bar_->isVisible());
}

TEST_F(FloatingPanelTest, ABarAtTheRightEdgeThatGrowsWhileShownMovesLeftOntoTheScreen) {
  FloatingPanel& panel = bar_->panel();
  const auto screens = platform::screens();
  ASSERT_FALSE(screens.empty());
  const Rect area = screens.front().visibleFrame;
  const Rect edgeCaret{{area.maxX() - 10, area.midY()}, {2, 18}};
  panel.show(edgeCaret, {.gap = 6});
  ASSERT_LE(panel.desktopFrame().maxX(), area.maxX() - PanelGeometry::kEdgeMargin);
  // New content, and the view asks for its new size without a new placement.
  std::vector<CandidateItem> items;
  for (int64_t id = 0; id < 7; ++id) {
    items.push_back({.id = id, .label = std::to_string(id + 1), .text = "你好你好"});
  }
  model_.setItems(items);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const Rect grown = panel.desktopFrame();
  EXPECT_EQ(grown.width(), bar_->widget().sizeHint().width());
  EXPECT_LE(grown.maxX(), area.maxX() - PanelGeometry::kEdgeMargin);
  EXPECT_GE(grown.minX(), area.minX());
}

TEST_F(FloatingPanelTest, AClickPicksAndAHeldDragMovesThePanelInstead) {
  FloatingPanel& panel = bar_->panel();
  panel.show(caret_, {.gap = 6});
  const Rect placed = panel.desktopFrame();

  mouse(QEvent::MouseButtonPress, cellCentre(1), 10.0);
  mouse(QEvent::MouseButtonRelease, cellCentre(1), 10.1);
  EXPECT_EQ(picks_, std::vector<int64_t>{1});

  // Press, hold past 0.3 s, drag 30 right and 20 down (y-down in Qt): the view gets the
  // synthetic release far away, so nothing is picked, and the panel moves with the pointer.
  int movesEnded = 0;
  panel.onHeldMoveEnded = [&movesEnded] { ++movesEnded; };
  const QPointF start = cellCentre(0);
  mouse(QEvent::MouseButtonPress, start, 20.0);
  mouse(QEvent::MouseMove, start + QPointF(30, 20), 20.4);
  EXPECT_EQ(movesEnded, 0);
  mouse(QEvent::MouseButtonRelease, start + QPointF(30, 20), 20.5);
  EXPECT_EQ(movesEnded, 1);
  EXPECT_EQ(picks_, std::vector<int64_t>{1});
  EXPECT_TRUE(panel.userMoved());
  const Rect moved = panel.desktopFrame();
  EXPECT_EQ(moved.origin, (Point{placed.minX() + 30, placed.minY() - 20}));

  // A placement keeps the moved panel where it is; hiding it forgets the move.
  panel.show(caret_, {.gap = 6});
  EXPECT_EQ(panel.desktopFrame(), moved);
  panel.orderOut();
  EXPECT_FALSE(panel.userMoved());
  panel.show(caret_, {.gap = 6});
  EXPECT_EQ(panel.desktopFrame(), placed);
}

// A drag without the hold, which the hosted view reports step by step.
TEST_F(FloatingPanelTest, APlainDragMovesThePanelWithThePointerFromWhereItBegan) {
  FloatingPanel& panel = bar_->panel();
  panel.show(caret_, {.gap = 6});
  const Rect placed = panel.desktopFrame();
  QCursor::setPos(400, 300);
  panel.followPointer();
  EXPECT_EQ(panel.desktopFrame(), placed);
  QCursor::setPos(430, 320);  // y-down: 20 lower on the screen
  panel.followPointer();
  EXPECT_TRUE(panel.followingPointer());
  EXPECT_EQ(panel.desktopFrame().origin, (Point{placed.minX() + 30, placed.minY() - 20}));
  panel.endPointerFollow();
  EXPECT_FALSE(panel.followingPointer());
  // The next drag starts where the last one left the panel.
  QCursor::setPos(100, 100);
  panel.followPointer();
  QCursor::setPos(90, 100);
  panel.followPointer();
  EXPECT_EQ(panel.desktopFrame().origin, (Point{placed.minX() + 20, placed.minY() - 20}));
  panel.orderOut();
  EXPECT_FALSE(panel.followingPointer());
}

TEST_F(FloatingPanelTest, TheLanguageButtonReportsItsFrame) {
  std::optional<Rect> reported;
  model_.onLanguageMenu = [&](Rect frame) { reported = frame; };
  model_.setCommandHint(true);
  model_.setLearningMode(true);
  bar_->panel().show(caret_, {.gap = 6});
  const HitRegion* button = nullptr;
  for (const auto& region : bar_->widget().drawing().regions) {
    if (region.key.action == RegionAction::languageMenu) button = &region;
  }
  ASSERT_NE(button, nullptr);
  const Rect frame = button->rect;
  const QPointF centre(frame.midX(), frame.midY());
  mouse(QEvent::MouseButtonPress, centre, 1.0);
  mouse(QEvent::MouseButtonRelease, centre, 1.05);
  ASSERT_TRUE(reported.has_value());
  EXPECT_EQ(*reported, frame);
  // On the desktop: the same size, its top edge the panel's top minus the frame's offset.
  const Rect onDesktop = bar_->panel().desktopRect(frame);
  EXPECT_EQ(onDesktop.size, frame.size);
  EXPECT_DOUBLE_EQ(onDesktop.maxY(), bar_->panel().desktopFrame().maxY() - frame.minY());
}

TEST_F(FloatingPanelTest, HintsAreAtLeast64WideAndCloseThemselves) {
  const QPointer<HintPanel> hint = HintPanel::showHint("中", caret_, 14, 1.5);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->width(), 64);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  loop_.advanceBy(1.4);
  EXPECT_TRUE(hint && hint->isVisible());
  loop_.advanceBy(0.2);
  EXPECT_TRUE(!hint || !hint->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(hint);
}

// Two hints drawn over each other leave neither readable: the newer takes the place of any it
// would cover (a request's hint, then its failure under the same caret), and leaves one elsewhere.
TEST_F(FloatingPanelTest, ANewHintReplacesTheOnesItWouldCover) {
  const QPointer<HintPanel> request = HintPanel::showHint("EN…", caret_, 22, 0.7);
  const QPointer<HintPanel> elsewhere =
      HintPanel::showHint("中", {{caret_.minX() + 400, caret_.minY() + 200}, caret_.size}, 14, 1.5);
  ASSERT_TRUE(request && elsewhere);
  const QPointer<HintPanel> failure =
      HintPanel::showHint("翻译失败，再按一次 ⌘ 重试", caret_, 13, 1.8);
  EXPECT_TRUE(!request || !request->isVisible());
  EXPECT_TRUE(failure && failure->isVisible());
  EXPECT_TRUE(elsewhere && elsewhere->isVisible());
  loop_.advanceBy(2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(request || elsewhere || failure);
}

// The top-level windows in the order they are raised.
class RaiseRecorder final : public QObject {
 public:
  RaiseRecorder() { QCoreApplication::instance()->installEventFilter(this); }
  ~RaiseRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

  std::vector<const QWidget*> raised;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (event->type() == QEvent::ZOrderChange && widget && widget->isWindow()) {
      raised.push_back(widget);
    }
    return false;
  }
};

TEST_F(FloatingPanelTest, TheEnlargedScreenshotStaysAbovePanelsBroughtToTheFront) {
  ImageZoomPanel zoom;
  zoom.show(std::make_shared<const PanelImage>(
      PanelImage{.width = 4, .height = 4, .pixels = std::vector<uint32_t>(16, 0xFF000000)}));
  ASSERT_NE(zoom.window(), nullptr);
  FloatingPanel& panel = bar_->panel();
  struct Case {
    const char* name;
    std::function<void()> bringToFront;
  };
  const Case cases[] = {
      {"a panel shown", [&] { panel.show(caret_, {.gap = 6}); }},
      {"the same panel placed again", [&] { panel.show(caret_, {.gap = 6}); }},
      {"a hint", [&] { static_cast<void>(HintPanel::showHint("中", caret_, 14, 1.5)); }},
  };
  RaiseRecorder recorder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.raised.clear();
    c.bringToFront();
    ASSERT_FALSE(recorder.raised.empty());
    EXPECT_EQ(recorder.raised.back(), zoom.window());
  }

  // Once closed, it is no longer lifted.
  zoom.show(nullptr);
  recorder.raised.clear();
  panel.show(caret_, {.gap = 6});
  EXPECT_EQ(recorder.raised, std::vector<const QWidget*>{&panel});
  panel.orderOut();
  loop_.advanceBy(2);
}

}  // namespace
}  // namespace torvik
