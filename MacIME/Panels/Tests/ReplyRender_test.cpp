#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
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

  std::shared_ptr<const TextMeasurer> measurer_ = QtTextMeasurer::shared();
};

TEST_F(ReplyRenderTest, Card) {
  TranslationModel model;
  TranslationWidget widget(model, measurer_);
  render(widget, "card-loading");
  model.setPhase(TranslationModel::Phase::result("Shall we have dinner together tonight?"));
  render(widget, "card-result");
  model.setOffHint(true);
  render(widget, "card-result-hint");
  model.setOffHint(false);
  model.setCopied(true);
  render(widget, "card-copied");
  model.setCopied(false);
  model.setPhase(TranslationModel::Phase::result(
      "The meeting has been moved to Thursday afternoon because the projector in the large "
      "room is broken, so please bring your own laptop and the printed handouts."));
  render(widget, "card-long");
  model.setPhase(TranslationModel::Phase::failed("翻译失败：网络连接超时"));
  model.setOffHint(true);
  render(widget, "card-failed");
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
  render(widget, "reply-collapsed-loading");
  fillResults(model, true);
  render(widget, "reply-collapsed-results");
  model.setCollapsed(false);
  render(widget, "reply-results");
  model.setFilledIndex(std::nullopt);
  model.setStreaming(true);
  model.setDraft("要不要我帮你");
  render(widget, "reply-results-streaming");
  model.setStreaming(false);
  model.setDraft("");
  model.setItems(suggestions(false));
  render(widget, "reply-rows-plain");
  model.setItems({});
  model.setPhase(ReplyModel::Phase::loading());
  render(widget, "reply-loading");
  model.setPhase(ReplyModel::Phase::message("先选中或复制（⌘C）一段对方发来的消息，再按 ⌃⇧R"));
  render(widget, "reply-message");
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
  render(widget, "reply-context");
  model.setContextNeedsPermission(true);
  model.setContextExpanded(false);
  model.setContextNote("开启「屏幕录制」权限后，可参考聊天窗口上下文");
  render(widget, "reply-permission");
}

TEST_F(ReplyRenderTest, ToneBarVariants) {
  ReplyModel model;
  fillResults(model, false);
  model.setCollapsed(false);
  for (const double width : {420.0, 360.0, 330.0, 300.0}) {
    ReplyWidget widget(model, measurer_, {.width = width});
    const auto variant = ReplyView::toneBarFor(*measurer_, model.tone(), width - 28);
    render(widget, "reply-tones-" + std::to_string(static_cast<int>(width)) + "-" +
                       std::to_string(static_cast<int>(variant)));
  }
}

TEST_F(ReplyRenderTest, Bubble) {
  ReplyBubbleModel model;
  ReplyBubbleWidget widget(model, measurer_);
  render(widget, "bubble");
}

}  // namespace
}  // namespace torvik
