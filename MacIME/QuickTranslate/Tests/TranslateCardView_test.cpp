#include "MacIME/QuickTranslate/TranslateCardView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/PanelRender.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"
#include "MacIME/Panels/Tests/QtTestApp.h"
#include "MacIME/QuickTranslate/TranslateCardWidget.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
using Phase = TranslateCardModel::Phase;
using Mode = TranslateCardMode;
using ReplaceState = TranslateCardModel::ReplaceState;

std::vector<std::string> texts(const PanelDrawing& drawing) {
  std::vector<std::string> out;
  for (const DrawItem& item : drawing.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) out.push_back(text->text);
  }
  return out;
}

bool hasText(const PanelDrawing& drawing, const std::string& text) {
  const auto all = texts(drawing);
  return std::find(all.begin(), all.end(), text) != all.end();
}

const HitRegion* findRegion(const PanelDrawing& drawing, RegionAction action) {
  for (const HitRegion& r : drawing.regions) {
    if (r.key.action == action) return &r;
  }
  return nullptr;
}

class TranslateCardViewTest : public ::testing::Test {
 protected:
  TranslateCardViewTest() { L10n::setLanguage("zh-Hans"); }
  ~TranslateCardViewTest() override { L10n::resetForTesting(); }
  test::FakeTextMeasurer measurer_;
};

TEST_F(TranslateCardViewTest, FreshCardShowsTitleLoadingAndOnlyClose) {
  TranslateCardModel model;
  const PanelDrawing drawing = TranslateCardView::draw(model, measurer_);
  EXPECT_EQ(drawing.size.width, 380);
  EXPECT_TRUE(hasText(drawing, "翻译"));
  EXPECT_TRUE(hasText(drawing, "正在翻译…"));
  EXPECT_TRUE(findRegion(drawing, RegionAction::close));
  EXPECT_TRUE(findRegion(drawing, RegionAction::spinner));
  for (const RegionAction absent : {RegionAction::copy, RegionAction::replace, RegionAction::speak,
                                    RegionAction::toggleExpand}) {
    EXPECT_FALSE(findRegion(drawing, absent));
  }
}

TEST_F(TranslateCardViewTest, ButtonsAndLabelsFollowModePhaseAndReplaceState) {
  struct Case {
    const char* name;
    Mode mode;
    Phase phase;
    bool canReplace;
    ReplaceState replace;
    const char* copyLabel;     // null: no copy button
    const char* replaceLabel;  // null: no replace button
    bool replaceEnabled;
  };
  const Case cases[] = {
      {"summary", Mode::summary, Phase::result("要点"), true, ReplaceState::idle, "复制总结",
       nullptr, false},
      {"extract", Mode::extract, Phase::result("文字"), false, ReplaceState::idle, "复制文字",
       nullptr, false},
      {"translate idle", Mode::translate, Phase::result("Hi"), true, ReplaceState::idle, "复制译文",
       "替换", true},
      {"translate done", Mode::translate, Phase::result("Hi"), true, ReplaceState::done, "复制译文",
       "已替换", false},
      {"translate pasted", Mode::translate, Phase::result("Hi"), true, ReplaceState::pasted,
       "复制译文", "已粘贴译文", false},
      {"translate failed", Mode::translate, Phase::result("Hi"), true, ReplaceState::failed,
       "复制译文", "没换成，重新选中再试", true},
      {"loading", Mode::translate, Phase::loading("正在翻译…"), true, ReplaceState::idle, nullptr,
       nullptr, false},
      {"failed", Mode::translate, Phase::failed("翻译失败：x"), true, ReplaceState::idle, nullptr,
       nullptr, false},
      {"reply", Mode::reply, Phase::result(""), true, ReplaceState::idle, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslateCardModel model;
    model.setSource("你好");
    model.setMode(c.mode);
    model.setPhase(c.phase);
    model.setCanReplace(c.canReplace);
    model.setReplaceState(c.replace);
    const PanelDrawing drawing = TranslateCardView::draw(model, measurer_);
    EXPECT_EQ(findRegion(drawing, RegionAction::copy) != nullptr, c.copyLabel != nullptr);
    if (c.copyLabel) {
      EXPECT_TRUE(hasText(drawing, c.copyLabel));
    }
    const HitRegion* replace = findRegion(drawing, RegionAction::replace);
    ASSERT_EQ(replace != nullptr, c.replaceLabel != nullptr);
    if (replace) {
      EXPECT_TRUE(hasText(drawing, c.replaceLabel));
      EXPECT_EQ(replace->enabled, c.replaceEnabled);
    }
    // Extract cards never show a source block.
    EXPECT_EQ(findRegion(drawing, RegionAction::toggleExpand) != nullptr, c.mode != Mode::extract);
  }
}

TEST_F(TranslateCardViewTest, OneOfTranslationAndSourceCarriesTheTappableWords) {
  struct Case {
    const char* name;
    std::string source;
    std::string result;
    bool showSource;
    int tappableIn;  // -1: none
  };
  const std::string english1500(1500, 'a');
  const Case cases[] = {
      {"Chinese source, English result", "你好世界", "Hello world", false,
       TranslateCardView::kResultText},
      {"English source expanded", "Hello world", "你好世界", true, TranslateCardView::kSourceText},
      {"English source collapsed", "Hello world", "你好世界", false, -1},
      {"Chinese both", "你好", "您好", true, -1},
      {"English source of 1500", english1500, "很长", true, TranslateCardView::kSourceText},
      {"English source of 1501", english1500 + "a", "很长", true, -1},
      {"English result of 1501", "中文", english1500 + "a", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslateCardModel model;
    model.setSource(c.source);
    model.setPhase(Phase::result(c.result));
    model.setShowSource(c.showSource);
    const PanelDrawing drawing = TranslateCardView::draw(model, measurer_);
    const HitRegion* tap = findRegion(drawing, RegionAction::tap);
    ASSERT_EQ(tap != nullptr, c.tappableIn >= 0);
    if (tap) {
      EXPECT_EQ(tap->key.index, c.tappableIn);
    }
  }
}

TEST_F(TranslateCardViewTest, GlossBoxShowsLoadingFailureOrEntry) {
  struct Case {
    TranslateCardModel::PickedWord picked;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {{"apple", std::nullopt, false}, {"apple", "查询中…"}, {"没查到，检查一下网络"}},
      {{"apple", std::nullopt, true}, {"没查到，检查一下网络"}, {"查询中…"}},
      {{"apple", WordLookup::Entry{"/ˈæpəl/", "n. 苹果", "苹果树"}, false},
       {"/ˈæpəl/", "n. 苹果", "也作：苹果树"},
       {"查询中…"}},
      {{"apple", WordLookup::Entry{"", "n. 苹果", ""}, false}, {"n. 苹果"}, {"也作："}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.front());
    TranslateCardModel model;
    model.setSource("你好");
    model.setPhase(Phase::result("An apple a day"));
    model.setPicked(c.picked);
    const PanelDrawing drawing = TranslateCardView::draw(model, measurer_);
    for (const auto& text : c.shown) EXPECT_TRUE(hasText(drawing, text)) << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(hasText(drawing, text)) << text;
    EXPECT_TRUE(findRegion(drawing, RegionAction::speakGloss));
    // The picked word is drawn highlighted: semibold in the accent colour.
    bool highlighted = false;
    for (const DrawItem& item : drawing.items) {
      if (const auto* text = std::get_if<TextItem>(&item); text && text->text == "apple" &&
                                                           text->fontSize == 14 &&
                                                           text->weight == FontWeight::semibold) {
        highlighted = text->color.role == ColorRole::brand;
      }
    }
    EXPECT_TRUE(highlighted);
  }
}

// A click in the middle of `rect` (widget coordinates), with `modifiers` held.
void clickIn(QWidget& widget, const Rect& rect, Qt::KeyboardModifiers modifiers = {}) {
  const QPointF at(rect.midX(), rect.minY() + rect.size.height / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, modifiers);
  QApplication::sendEvent(&widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, modifiers);
  QApplication::sendEvent(&widget, &release);
}

// Golden renders in the real font, written under the build tree for a person to look at and
// checked by their size and a few pixels.
class TranslateCardRenderTest : public TranslateCardViewTest {
 protected:
  QImage render(TranslateCardWidget& widget, const std::string& name) {
    const fs::path folder = TORVIK_CARD_RENDER_DIR;
    fs::create_directories(folder);
    EXPECT_TRUE(renderViewToPng(widget, folder / (name + ".png"), 2));
    QImage image = renderView(widget);
    EXPECT_EQ(image.width(), 380) << name;
    return image;
  }
};

TEST_F(TranslateCardRenderTest, CardsRender) {
  TranslateCardModel model;
  TranslateCardWidget widget(model, QtTextMeasurer::shared());
  model.setTitle("选中翻译");
  model.setSource("今天下午三点开会，别忘了带上季度报告。");
  model.setPhase(
      Phase::result("The meeting is at three this afternoon; don't forget to bring the "
                    "quarterly report."));
  model.setCanReplace(true);
  model.setPicked(TranslateCardModel::PickedWord{
      "quarterly", WordLookup::Entry{"/ˈkwɔrtərli/", "adj. 季度的", "按季度地；季刊"}, false});
  QImage image = render(widget, "card-translation");
  EXPECT_GT(image.height(), 100);
  // The highlighted word's accent: some green pixels in the card.
  int green = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      green += c.alpha() > 200 && c.green() > c.red() + 60 && c.green() > c.blue() + 30;
    }
  }
  EXPECT_GT(green, 100);

  model.setMode(Mode::reply);
  model.setTitle("帮我回复");
  model.setSource("Are you free for lunch tomorrow?");
  model.setPhase(Phase::result(""));
  model.setReplies({{"爽快", "好呀，明天中午见！", "Sure, see you at noon!"},
                    {"委婉", "明天有点忙，后天可以吗？", ""}});
  model.setCopiedIndex(1);
  render(widget, "card-replies");

  model.setMode(Mode::translate);
  model.setTitle("选中翻译");
  model.setSource("The quick brown fox jumps over the lazy dog. It was a sunny day.");
  model.setShowSource(true);
  model.setPhase(Phase::result("敏捷的棕色狐狸跳过了懒狗。那天阳光明媚。"));
  model.setPicked(TranslateCardModel::PickedWord{"fox", std::nullopt, false});
  render(widget, "card-source-words");
}

TEST_F(TranslateCardRenderTest, ClickingAWordReportsItWithItsSentence) {
  TranslateCardModel model;
  TranslateCardWidget widget(model, QtTextMeasurer::shared());
  model.setSource("你好");
  model.setPhase(Phase::result("Good morning. How are you?"));
  std::vector<std::string> taps;
  model.onWord = [&](const std::string& word, const std::string& sentence) {
    taps.push_back(word + "|" + sentence);
  };
  widget.resize(widget.sizeHint());
  std::vector<Rect> words;
  for (const HitRegion& r : widget.drawing().regions) {
    if (r.key.action == RegionAction::tap) words.push_back(r.rect);
  }
  ASSERT_EQ(words.size(), 5u);
  clickIn(widget, words[1]);
  EXPECT_EQ(taps, std::vector<std::string>{"morning|Good morning."});
  // A drag from the third word to the fifth reports the phrase.
  const QPointF from(words[2].midX(), words[2].minY() + 4);
  const QPointF to(words[4].midX(), words[4].minY() + 4);
  QMouseEvent press(QEvent::MouseButtonPress, from, widget.mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, {});
  QApplication::sendEvent(&widget, &press);
  QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&widget, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, widget.mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(&widget, &release);
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[1], "How are you|How are you?");
}

// The card's widget shows card after card: a Shift-click on a new one, or on the source shown
// again, has no anchor yet and reports the word alone.
TEST_F(TranslateCardRenderTest, AShiftClickOnANewCardDoesNotReachBackToTheCardBefore) {
  TranslateCardModel model;
  TranslateCardWidget widget(model, QtTextMeasurer::shared());
  std::vector<std::string> taps;
  model.onWord = [&](const std::string& word, const std::string&) { taps.push_back(word); };
  const auto words = [&] {
    widget.resize(widget.sizeHint());
    std::vector<Rect> rects;
    for (const HitRegion& r : widget.drawing().regions) {
      if (r.key.action == RegionAction::tap) rects.push_back(r.rect);
    }
    return rects;
  };
  // A card the way the card flows fill the model.
  const auto show = [&](const std::string& source, const std::string& translation) {
    model.setSource(source);
    model.setPicked(std::nullopt);
    model.setPhase(Phase::loading("正在翻译…"));
    model.setPhase(Phase::result(translation));
  };

  struct Case {
    const char* name;
    std::function<void()> between;
  };
  const Case cases[] = {
      {"a new card", [&] { show("早上好，你今天好吗？", "Good morning, how are you today?"); }},
      {"the same text asked again", [&] { show("你好吗？", "Good morning, how are you?"); }},
      {"the text hidden and shown again",
       [&] {
         model.setPhase(Phase::failed("翻译失败"));
         model.setPhase(Phase::result("Good morning, how are you?"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show("你好吗？", "Good morning, how are you?");
    auto rects = words();
    ASSERT_GE(rects.size(), 4u);
    clickIn(widget, rects[0]);
    clickIn(widget, rects[2], Qt::ShiftModifier);
    ASSERT_EQ(taps.back(), "Good morning how") << "the same card extends from its anchor";
    c.between();
    rects = words();
    ASSERT_GE(rects.size(), 4u);
    taps.clear();
    clickIn(widget, rects[3], Qt::ShiftModifier);
    EXPECT_EQ(taps, std::vector<std::string>{"are"});
  }
}

}  // namespace
}  // namespace torvik
