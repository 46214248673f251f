#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/Screens.h"
#include "AppKit/Windows.h"
#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/FocusKeepingMenu.h"
#include "MacIME/Panels/ImageZoomPanel.h"
#include "MacIME/Panels/ImageZoomView.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyBubbleWidget.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "MacIME/Panels/TranslationWidget.h"

namespace torvik {
namespace {

using ReplyPhase = ReplyModel::Phase;

// Synthetic pointer events on a widget, in its own coordinates.
void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, widget.mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}

void click(QWidget& widget, QPointF at) {
  send(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
  send(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Press at `from`, move by `step` `steps` times, release.
void drag(QWidget& widget, QPointF from, QPointF step, int steps) {
  send(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  QPointF at = from;
  for (int i = 0; i < steps; ++i) {
    at += step;
    send(widget, QEvent::MouseMove, at, Qt::LeftButton);
  }
  send(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// The centre of the topmost region of that action (and index), or none.
std::optional<QPointF> centreOf(const PanelDrawingView& widget, RegionAction action,
                                std::optional<int> index = std::nullopt) {
  std::optional<QPointF> found;
  for (const HitRegion& region : widget.drawing().regions) {
    if (region.key.action == action && (!index || region.key.index == *index)) {
      found = QPointF(region.rect.midX(), region.rect.midY());
    }
  }
  return found;
}

class ReplyWidgetsTest : public testing::Test {
 protected:
  ReplyWidgetsTest() { L10n::setLanguage("zh-Hans"); }
  ~ReplyWidgetsTest() override { L10n::resetForTesting(); }

  void clickOn(PanelDrawingView& widget, RegionAction action,
               std::optional<int> index = std::nullopt) {
    const auto centre = centreOf(widget, action, index);
    ASSERT_TRUE(centre) << "no region " << static_cast<int>(action);
    click(widget, *centre);
  }

  std::shared_ptr<const TextMeasurer> measurer_ = QtTextMeasurer::shared();
  std::vector<std::string> calls_;
};

TEST_F(ReplyWidgetsTest, TheCardsControlsCallTheirCallbacks) {
  TranslationModel model;
  model.setPhase(TranslationModel::Phase::result("Shall we have dinner tonight?"));
  TranslationWidget widget(model, measurer_);
  // Unset callbacks: the controls do nothing.
  for (const RegionAction action :
       {RegionAction::copy, RegionAction::speak, RegionAction::disable, RegionAction::close}) {
    clickOn(widget, action);
  }
  model.onCopy = [&] { calls_.push_back("copy"); };
  model.onSpeak = [&] { calls_.push_back("speak"); };
  model.onDisable = [&] { calls_.push_back("disable"); };
  model.onClose = [&] { calls_.push_back("close"); };
  for (const RegionAction action :
       {RegionAction::copy, RegionAction::speak, RegionAction::disable, RegionAction::close}) {
    clickOn(widget, action);
  }
  EXPECT_EQ(calls_, (std::vector<std::string>{"copy", "speak", "disable", "close"}));

  // A failure's message is not copied.
  calls_.clear();
  model.setPhase(TranslationModel::Phase::failed("翻译失败"));
  const PanelDrawing& failed = widget.drawing();
  click(widget, {failed.size.width * 0.2, failed.size.height / 2});
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ReplyWidgetsTest, ADragStartsAtThreePointsAndThenClicksNothing) {
  struct Case {
    const char* name;
    QPointF step;
    int steps;
    int drags;
    int ends;
    int copies;
  };
  const Case cases[] = {
      {"two points: a click", {2, 0}, 1, 0, 0, 1},
      {"four points in one move", {4, 0}, 1, 1, 1, 0},
      {"one point at a time", {0, 1}, 5, 3, 1, 0},  // crosses 3 on the third move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationModel model;
    model.setPhase(TranslationModel::Phase::result("Shall we have dinner tonight?"));
    int drags = 0;
    int ends = 0;
    int copies = 0;
    model.onDrag = [&] { ++drags; };
    model.onDragEnd = [&] { ++ends; };
    model.onCopy = [&] { ++copies; };
    TranslationWidget widget(model, measurer_);
    const auto text = centreOf(widget, RegionAction::copy);
    ASSERT_TRUE(text);
    drag(widget, *text - QPointF(0, 2), c.step, c.steps);
    EXPECT_EQ(drags, c.drags);
    EXPECT_EQ(ends, c.ends);
    EXPECT_EQ(copies, c.copies);
  }
}

void fill(ReplyModel& model) {
  model.setConversation("今天又加班到十点");
  model.setItems({{.tag = "体贴", .text = "辛苦啦", .english = "Well done"},
                  {.text = "收到"},
                  {.text = "好的", .english = "OK"}});
  model.setPhase(ReplyPhase::results());
}

TEST_F(ReplyWidgetsTest, ThePanelsControlsCallTheirCallbacks) {
  ReplyModel model;
  fill(model);
  model.setCollapsed(false);
  model.setStyleNote("按你的说话风格写（参考你发过的 12 条消息）");
  model.setContextNote("已读取聊天窗口");
  model.setContextText("张三：今天又加班到十点");
  model.setContextExpanded(true);
  model.setContextThumbnail(
      std::make_shared<PanelImage>(PanelImage{.width = 2, .height = 1, .pixels = {0, 0}}));
  model.onSource = [&] { calls_.push_back("source"); };
  model.onCollapse = [&](bool collapse) { calls_.push_back(collapse ? "collapse" : "expand"); };
  model.onClose = [&] { calls_.push_back("close"); };
  model.onOpenStyle = [&] { calls_.push_back("style"); };
  model.onToggleExpanded = [&] { calls_.push_back("toggle"); };
  model.onSetSendImage = [&](bool image) { calls_.push_back(image ? "image" : "text"); };
  model.onZoomImage = [&] { calls_.push_back("zoom"); };
  model.onTone = [&](ReplyTone tone) { calls_.push_back("tone " + std::string(rawValue(tone))); };
  model.onMore = [&] { calls_.push_back("more"); };
  model.onPick = [&](int64_t index) { calls_.push_back("pick " + std::to_string(index)); };
  model.onSpeak = [&](const std::string& text) { calls_.push_back("speak " + text); };
  ReplyWidget widget(model, measurer_);

  struct Case {
    RegionAction action;
    std::optional<int> index;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {RegionAction::source, {}, {"source"}},
      {RegionAction::collapse, 1, {"collapse"}},
      {RegionAction::close, {}, {"close"}},
      {RegionAction::openStyle, {}, {"style"}},
      {RegionAction::toggleContext, {}, {"toggle"}},
      {RegionAction::sendImage, 0, {}},  // the selected segment
      {RegionAction::sendImage, 1, {"image"}},
      {RegionAction::zoomImage, {}, {"zoom"}},
      {RegionAction::tone, 2, {"tone funny"}},
      {RegionAction::more, {}, {"more"}},
      {RegionAction::pick, 1, {"pick 1"}},
      {RegionAction::speak, 2, {"speak OK"}},  // the row is not picked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    calls_.clear();
    clickOn(widget, c.action, c.index);
    EXPECT_EQ(calls_, c.expected);
  }
}

TEST_F(ReplyWidgetsTest, TheLanguageChipPopsUpTheLanguages) {
  ReplyModel model;
  model.setCollapsed(false);
  model.setLanguage(ReplyLanguage::ja);
  ReplyWidget widget(model, measurer_);
  clickOn(widget, RegionAction::languageMenu);
  EXPECT_FALSE(FocusKeepingMenu::isOpen());  // nobody to tell: no menu

  std::optional<ReplyLanguage> chosen;
  model.onLanguage = [&](ReplyLanguage language) { chosen = language; };
  clickOn(widget, RegionAction::languageMenu);
  ASSERT_TRUE(FocusKeepingMenu::isOpen());
  // Its window leaves the keyboard with the field the panel belongs to.
  EXPECT_TRUE(FocusKeepingMenu::window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  const auto items = widget.languageMenuItems();
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].title, "自动（跟对方的语言一样）");
  EXPECT_EQ(items[2].title, "English");
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].checked, i == 3) << i;  // ja carries the check mark
  }
  EXPECT_TRUE(FocusKeepingMenu::choose(items[2].id));
  EXPECT_FALSE(FocusKeepingMenu::isOpen());
  QCoreApplication::processEvents();  // the choice runs once the menu is gone
  EXPECT_EQ(chosen, ReplyLanguage::en);
}

// The menu cannot scroll, so a menu taller than the screen goes on in further columns: every item
// stays on the screen.
TEST_F(ReplyWidgetsTest, AMenuTallerThanTheScreenGoesOnInColumns) {
  std::vector<imk::MenuItem> items;
  for (int i = 0; i < 40; ++i) {
    imk::MenuItem item;
    item.id = "item." + std::to_string(i);
    item.title = "语言 " + std::to_string(i);
    item.action = "pick";
    items.push_back(std::move(item));
  }
  const QSize tall = FocusKeepingMenu::sizeOf(items, 100000);
  const QSize folded = FocusKeepingMenu::sizeOf(items, 300);
  EXPECT_GT(tall.height(), 300);
  EXPECT_LE(folded.height(), 300);
  EXPECT_GE(folded.width(), 2 * tall.width());
  // A screen too low for even one row still shows each item, one to a column.
  EXPECT_EQ(FocusKeepingMenu::sizeOf(items, 1).width(), 40 * tall.width());
}

TEST_F(ReplyWidgetsTest, TheStripPicksStepsExpandsAndCloses) {
  ReplyModel model;
  fill(model);
  model.setShownIndex(1);
  model.onPick = [&](int64_t index) { calls_.push_back("pick " + std::to_string(index)); };
  model.onStep = [&](int64_t step) { calls_.push_back("step " + std::to_string(step)); };
  model.onCollapse = [&](bool collapse) { calls_.push_back(collapse ? "collapse" : "expand"); };
  model.onClose = [&] { calls_.push_back("close"); };
  ReplyWidget widget(model, measurer_);
  clickOn(widget, RegionAction::pick, 1);
  clickOn(widget, RegionAction::step, -1);
  clickOn(widget, RegionAction::step, 1);
  clickOn(widget, RegionAction::collapse, 0);
  clickOn(widget, RegionAction::close);
  EXPECT_EQ(calls_, (std::vector<std::string>{"pick 1", "step -1", "step 1", "expand", "close"}));

  // Filled: the text expands the panel. One suggestion still streaming: the steps are dead.
  calls_.clear();
  model.setItems({{.text = "辛苦啦"}});
  model.setFilledIndex(0);
  model.setStreaming(true);
  const auto text = centreOf(widget, RegionAction::collapse, 0);
  ASSERT_TRUE(text);
  for (const HitRegion& region : widget.drawing().regions) {
    if (region.key.action == RegionAction::collapse && region.key.row == 1) {
      click(widget, {region.rect.midX(), region.rect.midY()});
    }
  }
  clickOn(widget, RegionAction::step, 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"expand"}));
}

TEST_F(ReplyWidgetsTest, TheStripAndThePanelReportDrags) {
  ReplyModel model;
  int drags = 0;
  int ends = 0;
  model.onDrag = [&] { ++drags; };
  model.onDragEnd = [&] { ++ends; };
  ReplyWidget widget(model, measurer_);
  const PanelDrawing& strip = widget.drawing();
  drag(widget, {strip.size.width - 60, strip.size.height / 2}, {2, 0}, 3);
  EXPECT_EQ(drags, 2);
  EXPECT_EQ(ends, 1);
  model.setCollapsed(false);
  drag(widget, {200, 3}, {0, 4}, 2);
  EXPECT_EQ(drags, 4);
  EXPECT_EQ(ends, 2);
}

TEST_F(ReplyWidgetsTest, ThePreviewTextIsAReadOnlySelectableTextWidget) {
  ReplyModel model;
  fill(model);
  model.setCollapsed(false);
  model.setContextNote("已读取聊天窗口");
  ReplyWidget widget(model, measurer_);
  QPlainTextEdit* box = widget.contextTextBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isHidden());

  model.setContextExpanded(true);
  EXPECT_FALSE(box->isHidden());
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_TRUE(box->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_EQ(box->toPlainText().toStdString(), "（没有识别出文字）");
  EXPECT_EQ(box->height(), 150);
  EXPECT_TRUE(QRect(QPoint(), widget.sizeHint()).contains(box->geometry()));
  model.setSendImage(true);
  EXPECT_EQ(box->toPlainText().toStdString(),
            "截图模式不做本地文字识别，切到「文字」可以查看识别结果");
  model.setContextText("张三：明天见");
  EXPECT_EQ(box->toPlainText().toStdString(), "张三：明天见");

  model.setContextExpanded(false);
  EXPECT_TRUE(box->isHidden());
}

TEST_F(ReplyWidgetsTest, TheWheelScrollsNarrowToneChips) {
  ReplyModel model;
  model.setCollapsed(false);
  ReplyWidget widget(model, measurer_, {.width = 260});
  const HitRegion* strip = nullptr;
  for (const HitRegion& region : widget.drawing().regions) {
    if (region.key.action == RegionAction::scrollStrip) strip = &region;
  }
  ASSERT_NE(strip, nullptr);
  const double extent = strip->scrollExtent;
  ASSERT_GT(extent, 0);
  const QPointF at(strip->rect.midX(), strip->rect.midY());
  for (int notch = 0; notch < 20; ++notch) {
    QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &wheel);
  }
  EXPECT_EQ(widget.viewState().scroll, extent);
  // The last chip is now in the track and can be clicked.
  std::optional<ReplyTone> tone;
  model.onTone = [&](ReplyTone t) { tone = t; };
  clickOn(widget, RegionAction::tone, 4);
  EXPECT_EQ(tone, ReplyTone::formal);
}

TEST_F(ReplyWidgetsTest, TheBubbleTapsAndDrags) {
  ReplyBubbleModel model;
  ReplyBubbleWidget widget(model, measurer_);
  clickOn(widget, RegionAction::tap);  // no callbacks: nothing
  int taps = 0;
  int drags = 0;
  int ends = 0;
  model.onTap = [&] { ++taps; };
  model.onDrag = [&] { ++drags; };
  model.onDragEnd = [&] { ++ends; };
  clickOn(widget, RegionAction::tap);
  click(widget, {1, 1});  // the transparent margin
  const auto centre = centreOf(widget, RegionAction::tap);
  drag(widget, *centre, {3, 0}, 2);
  drag(widget, {1, 1}, {3, 0}, 2);  // from the margin: no drag
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(drags, 2);
  EXPECT_EQ(ends, 1);
}

TEST_F(ReplyWidgetsTest, TheZoomedPictureIsCentredReplacedAndClosedByAClick) {
  ImageZoomPanel panel(measurer_);
  auto picture = std::make_shared<PanelImage>();
  picture->width = 400;
  picture->height = 200;
  picture->scale = 2;  // 200 by 100 points
  picture->pixels.assign(400 * 200, 0xff336699);
  panel.show(picture);
  QPointer<ImageZoomWindow> first = panel.window();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  const Rect expected =
      ImageZoomView::frame({200, 100}, platform::globalMouseLocation(), platform::screens());
  const Rect shown = platform::fromQt(QRectF(first->geometry()));
  EXPECT_NEAR(shown.width(), 300, 1);  // 1.5 times
  EXPECT_NEAR(shown.midX(), expected.midX(), 1);
  EXPECT_NEAR(shown.midY(), expected.midY(), 1);

  panel.show(picture);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  QPointer<ImageZoomWindow> second = panel.window();
  ASSERT_TRUE(second);
  click(*second, {40, 80});
  EXPECT_EQ(panel.window(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(second);
}

}  // namespace
}  // namespace torvik
