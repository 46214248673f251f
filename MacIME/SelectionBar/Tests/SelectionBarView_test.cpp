#include "MacIME/SelectionBar/SelectionBarView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>

#include "IMECore/L10n/L10n.h"
#include "MacIME/InputController/Tests/ControllerFixture.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"
#include "MacIME/SelectionBar/QuickTranslate.h"
#include "MacIME/SelectionBar/SelectionBarPanel.h"
#include "MacIME/SelectionBar/SelectionBarWidget.h"

namespace torvik::test {
namespace {

using Button = SelectionBarView::Button;

std::vector<int> buttons(const PanelDrawing& drawing) {
  std::vector<int> order;
  for (const auto& region : drawing.regions) order.push_back(region.key.index);
  return order;
}

TEST(SelectionBarView, ButtonsInOrderWithTheSpeakerOnlyWhenItCanSpeak) {
  L10n::setLanguage("zh-Hans");
  FakeTextMeasurer measurer;
  const auto silent = SelectionBarView::draw(false, measurer);
  const auto speaking = SelectionBarView::draw(true, measurer);
  EXPECT_EQ(buttons(silent), (std::vector<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(buttons(speaking), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // 翻译 at 12 points is 24 wide, inset 9 and 5: 42 by 22; the row starts 4 in.
  EXPECT_EQ(silent.regions[0].rect, (Rect{{4, 0}, {42, 22}}));
  // Five buttons, four dividers and the row's insets: four titles of 42, "问 AI" (30 + 18), 4 + 8.
  EXPECT_DOUBLE_EQ(silent.size.width, 42 * 4 + 48 + 4 + 8);
  EXPECT_DOUBLE_EQ(silent.size.height, 22);
  // The speaker: an 11-point symbol (11 by 5.5) inset 8 and 5.
  EXPECT_EQ(speaking.regions[4].rect.size, (Size{27, 15.5}));
  EXPECT_EQ(silent.regions[0].help, "翻译选中的文字");
}

// The bar as the user sees it, rendered with the real fonts; kept beside the test's output for
// a look (TORVIK_RENDER_DIR).
TEST(SelectionBarView, RendersAGreenPillWithWhiteTitles) {
  L10n::setLanguage("zh-Hans");
  SelectionBarModel model;
  model.setCanSpeak(true);
  SelectionBarWidget widget(model, QtTextMeasurer::shared());
  const QImage image = renderView(widget, 2);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 2 * 200);
  EXPECT_LT(image.height(), 2 * 40);
  // The pill's middle left of the first title is the accent colour; its corner is clear.
  const QColor inside = image.pixelColor(2 * 6, image.height() / 2);
  EXPECT_NEAR(inside.redF(), 0.13, 0.05);
  EXPECT_NEAR(inside.greenF(), 0.66, 0.05);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  if (const char* dir = std::getenv("TORVIK_RENDER_DIR")) {
    EXPECT_TRUE(image.save(
        QString::fromStdString((std::filesystem::path(dir) / "selection-bar.png").string())));
  }
}

TEST(SelectionBarView, AClickRunsItsButtonsAction) {
  L10n::setLanguage("zh-Hans");
  SelectionBarModel model;
  std::vector<std::string> pressed;
  model.onTranslate = [&] { pressed.push_back("translate"); };
  model.onCopy = [&] { pressed.push_back("copy"); };
  SelectionBarWidget widget(model, QtTextMeasurer::shared());
  widget.resize(widget.sizeHint());
  const auto& drawing = widget.drawing();
  for (const auto& region : drawing.regions) {
    const QPointF at(region.rect.midX(), region.rect.midY());
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
  }
  EXPECT_EQ(pressed, (std::vector<std::string>{"translate", "copy"}));
}

TEST(SelectionBarView, ADoubleClickIsOneClick) {
  L10n::setLanguage("zh-Hans");
  SelectionBarModel model;
  int translations = 0;
  model.onTranslate = [&] { ++translations; };
  SelectionBarWidget widget(model, QtTextMeasurer::shared());
  widget.resize(widget.sizeHint());
  const auto& region = widget.drawing().regions.front();
  const QPointF at(region.rect.midX(), region.rect.midY());
  // Qt's order of events for a double click.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent event(type, at, at, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(&widget, &event);
  }
  EXPECT_EQ(translations, 1);
}

// The controller owns the model its bar's window shows: the window goes first.
TEST(SelectionBarPanel, GoesBeforeTheModelItShows) {
  auto quick = std::make_shared<QuickTranslate>(QuickTranslate::Environment{});
  auto panel = std::make_shared<SelectionBarPanel>(quick->bar());
  quick->setBarWindow(panel);
  panel->show({{100, 100}, {1, 1}}, 6, false);
  EXPECT_TRUE(panel->visible());
  quick->bar().setCanSpeak(true);
  panel.reset();
  quick.reset();
}

}  // namespace
}  // namespace torvik::test
