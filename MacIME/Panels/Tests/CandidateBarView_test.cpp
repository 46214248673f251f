#include "MacIME/Panels/CandidateBarView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/CandidateModel.h"
#include "MacIME/Panels/CommandHint.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"

namespace torvik {
namespace {

using test::FakeTextMeasurer;

// With the fake measurer: label "1" at 14 is 7 wide, "你好" at 16 is 32, a space at 16 is 8.
CandidateItem item(int64_t id, std::string text = "你好") {
  return {.id = id, .label = std::to_string(id % 10), .text = std::move(text)};
}

std::vector<CandidateItem> page(int count) {
  std::vector<CandidateItem> items;
  for (int i = 1; i <= count; ++i) items.push_back(item(i));
  return items;
}

class CandidateBarViewTest : public testing::Test {
 protected:
  CandidateBarViewTest()
      : measurer_(std::make_shared<FakeTextMeasurer>()),
        view_(
            measurer_, [this] { return target_; }, [this] { return commandKey_; }) {}

  std::shared_ptr<FakeTextMeasurer> measurer_;
  LangCode target_ = LangCode::en;
  std::string commandKey_ = "Super";
  CandidateBarView view_;
};

TEST_F(CandidateBarViewTest, ContentWidthFollowsTheCellLayout) {
  const auto with = [](CandidateItem base, auto change) {
    change(base);
    return base;
  };
  const CandidateItem plain = item(1);   // main line 7 + 4 + 32 = 43
  const std::string longGloss(40, 'g');  // 20 ems: 320 at 16, 230 at 11.5
  struct Case {
    const char* name;
    CandidateItem item;
    CandidateLayoutOptions options;
    double expected;
  };
  const Case cases[] = {
      {"learning off", plain, {.learning = false}, 43},
      {"learning off ignores gloss and meaning",
       with(plain,
            [](auto& i) { i.gloss = std::string(60, 'g'), i.meaning = "很长很长很长很长很长"; }),
       {.learning = false},
       43},
      {"note adds its width and 4",
       with(plain, [](auto& i) { i.note = "拼"; }),
       {.learning = false},
       57},
      {"learning without gloss: a space at 16", plain, {}, 43},
      {"gloss wider than the main line",
       with(plain, [](auto& i) { i.gloss = std::string(12, 'g'); }),
       {},
       96},
      {"gloss capped at 128", with(plain, [&](auto& i) { i.gloss = longGloss; }), {}, 128},
      {"meaning at 13 wins over the gloss",
       with(plain, [&](auto& i) { i.gloss = longGloss, i.meaning = "一二三四五"; }),
       {},
       65},
      {"meaning capped at 128",
       with(plain, [](auto& i) { i.meaning = std::string(11, 'x') + "一二三四五六七八九十"; }),
       {},
       128},
      {"english text at level 1 (16)",
       with(plain, [](auto& i) { i.text = "hello", i.isEnglish = true; }),
       {.learning = false},
       51},
      {"level -1 measures english at 11.5",
       with(plain, [](auto& i) { i.text = "ab", i.isEnglish = true; }),
       {.learning = false, .englishFontLevel = -1},
       23},
      {"level 5 measures english at 20",
       with(plain, [](auto& i) { i.text = "ab", i.isEnglish = true; }),
       {.learning = false, .englishFontLevel = 5},
       31},
      {"gloss below: the wider of the two lines",
       with(plain, [](auto& i) { i.gloss = "hi", i.note = "注"; }),
       {.glossBelow = true},
       7 + 4 + 26 + 9 + 3},
      {"gloss below: bottom line gloss capped at 230",
       with(plain, [&](auto& i) { i.gloss = longGloss, i.meaning = "意思"; }),
       {.glossBelow = true, .englishFontLevel = 2},
       7 + 4 + 230},
      {"gloss below without a gloss: a space at E",
       plain,
       {.glossBelow = true, .englishFontLevel = 2},
       43},
      {"gloss below, meaning only: the meaning line",
       with(plain, [](auto& i) { i.meaning = "一二三四五"; }),
       {.glossBelow = true},
       65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_.contentWidth(c.item, c.options), c.expected);
  }
}

TEST_F(CandidateBarViewTest, FitCountStopsAtTheFirstCellThatOverflows) {
  // Learning off, each cell 43 + 16 + 1 = 60 plus 4 between cells; the room beside the controls
  // is width - 10 - 40, so n cells need a width of 64n + 46.
  const CandidateLayoutOptions off{.learning = false};
  std::vector<CandidateItem> wideThird = page(4);
  wideThird[2].text = std::string(60, 'w');
  struct Case {
    const char* name;
    std::vector<CandidateItem> items;
    double width;
    int64_t expected;
  };
  const Case cases[] = {
      {"empty", {}, 520, 0},
      {"one cell, no width", page(1), 0, 1},
      {"first cell alone too wide", page(3), 0, 1},
      {"exactly three", page(5), 64 * 3 + 46, 3},
      {"one point short of three", page(5), 64 * 3 + 45, 2},
      {"all fit", page(5), 520, 5},
      {"a narrow cell after a wide one stays out", wideThird, 64 * 4 + 46, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view_.fitCount(c.items, c.width, off), c.expected);
  }
}

TEST_F(CandidateBarViewTest, CommandHintReservesRoomForTheSettingsTargetAndTheKeysName) {
  // The reserve is the target's name + the keycap + 76; the keycap is the Command key's name at
  // 11 semibold, as the user's keyboard prints it.
  const std::vector<CandidateItem> items = page(9);
  const CandidateLayoutOptions options{.learning = false, .commandHint = true};
  for (const LangCode target : {LangCode(LangCode::fr), LangCode(LangCode::zhHant)}) {
    for (const char* key : {"Super", "Alt"}) {
      SCOPED_TRACE(std::string(target.rawValue()) + " " + key);
      target_ = target;
      commandKey_ = key;
      EXPECT_EQ(view_.commandKeyName(), key);
      const double reserve =
          view_.width(target.displayName(), 11) + view_.width(key, 11, FontWeight::semibold) + 76;
      const double exactlyFour = 64 * 4 - 4 + 10 + reserve;
      EXPECT_EQ(view_.fitCount(items, exactlyFour, options), 4);
      EXPECT_EQ(view_.fitCount(items, exactlyFour - 1, options), 3);
    }
  }
}

TEST_F(CandidateBarViewTest, GridColumnsAndRowFit) {
  // Learning off: columns of 64; the content is 4 + the text's width (empty label).
  const auto sized = [this](double contentWidth) {
    const std::string text = "t" + std::to_string(contentWidth);
    measurer_->setWidth(text, 16, contentWidth - 4);
    return CandidateItem{.id = 1, .text = text};
  };
  struct SpanCase {
    double contentWidth;
    int64_t span;
  };
  for (const SpanCase& c :
       std::initializer_list<SpanCase>{{1, 1}, {45, 1}, {46, 2}, {109, 2}, {110, 3}}) {
    SCOPED_TRACE(c.contentWidth);
    EXPECT_EQ(CandidateBarView::columnSpan(c.contentWidth, false), c.span);
    const std::vector<CandidateItem> row{sized(c.contentWidth)};
    const double total = 64.0 * static_cast<double>(c.span);
    EXPECT_TRUE(view_.rowFitsGrid(row, total + 36, {.learning = false}));
    EXPECT_FALSE(view_.rowFitsGrid(row, total + 35, {.learning = false}));
  }
  EXPECT_EQ(CandidateBarView::columnSpan(47, true), 1);  // 66 - 19
  EXPECT_EQ(CandidateBarView::columnSpan(48, true), 2);  // 66 - 18
  EXPECT_TRUE(view_.rowFitsGrid({}, 36, {}));
  EXPECT_FALSE(view_.rowFitsGrid({}, 35, {}));
}

// The drawing, with the fake measurer's exact sizes.
class CandidateBarDrawingTest : public CandidateBarViewTest {
 protected:
  [[nodiscard]] std::vector<HitRegion> regions(const PanelDrawing& drawing,
                                               RegionAction action) const {
    std::vector<HitRegion> found;
    for (const auto& region : drawing.regions) {
      if (region.key.action == action) found.push_back(region);
    }
    return found;
  }
  template <typename T>
  [[nodiscard]] std::vector<T> itemsOf(const PanelDrawing& drawing, const Rect& within) const {
    std::vector<T> found;
    for (const auto& item : drawing.items) {
      if (const auto* typed = std::get_if<T>(&item)) {
        const Rect& rect = [&]() -> const Rect& {
          if constexpr (std::is_same_v<T, TextItem>) {
            return typed->box;
          } else {
            return typed->rect;
          }
        }();
        if (within.intersection(rect) == rect) found.push_back(*typed);
      }
    }
    return found;
  }

  CandidateModel model_;
};

TEST_F(CandidateBarDrawingTest, ControlsAppearOnlyWhenAsked) {
  model_.setLearningMode(false);
  struct Case {
    int64_t page;
    bool hasMore;
    bool commandHint;
    size_t chevrons;
    size_t languageButtons;
  };
  const Case cases[] = {
      {0, false, false, 0, 0}, {1, false, false, 1, 0}, {0, true, false, 1, 0},
      {0, false, true, 0, 1},  {2, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page << c.hasMore << c.commandHint);
    model_.setItems(page(3));
    model_.setPage(c.page);
    model_.setHasMore(c.hasMore);
    model_.setCommandHint(c.commandHint);
    const PanelDrawing drawing = view_.draw(model_);
    EXPECT_EQ(regions(drawing, RegionAction::toggleExpand).size(), c.chevrons);
    EXPECT_EQ(regions(drawing, RegionAction::languageMenu).size(), c.languageButtons);
    if (c.chevrons + c.languageButtons == 0) {
      // Only the cells: 3 × (43 + 16) + 2 × 4, in the 3-point padding.
      EXPECT_EQ(drawing.size.width, 3 * 59 + 8 + 6);
    }
  }
  // No cells and no controls: the padding and the rounded background alone.
  model_.setItems({});
  model_.setPage(0);
  model_.setHasMore(false);
  model_.setCommandHint(false);
  const PanelDrawing empty = view_.draw(model_);
  EXPECT_EQ(empty.size, (Size{6, 6}));
  ASSERT_EQ(empty.items.size(), 2u);  // fill and outline
  EXPECT_EQ(std::get<ShapeItem>(empty.items[0]).radius, 8);
  EXPECT_EQ(std::get<ShapeItem>(empty.items[0]).color.role, ColorRole::textBackground);
}

TEST_F(CandidateBarDrawingTest, AFittedPageIsDrawnAtTheBarWidthWithControlsAtItsRightEnd) {
  for (const bool learning : {false, true}) {
    SCOPED_TRACE(learning);
    const CandidateLayoutOptions options{.learning = learning, .commandHint = learning};
    std::vector<CandidateItem> items = page(9);
    for (auto& i : items) i.gloss = "gloss";
    const double width = learning ? 560 : 520;
    items.resize(static_cast<size_t>(view_.fitCount(items, width, options)));
    model_.setLearningMode(learning);
    model_.setCommandHint(learning);
    model_.setHasMore(true);
    model_.setMinWidth(width);
    model_.setItems(items);
    const PanelDrawing drawing = view_.draw(model_);
    EXPECT_EQ(drawing.size.width, width);
    const auto picks = regions(drawing, RegionAction::pick);
    ASSERT_EQ(picks.size(), items.size());
    const auto chevrons = regions(drawing, RegionAction::toggleExpand);
    ASSERT_EQ(chevrons.size(), 1u);
    EXPECT_LT(picks.back().rect.maxX(), chevrons[0].rect.minX());
    const double rightmost = learning ? regions(drawing, RegionAction::languageMenu)[0].rect.maxX()
                                      : chevrons[0].rect.maxX();
    EXPECT_EQ(rightmost, width - 3 - 6);
  }
}

TEST_F(CandidateBarDrawingTest, TheSelectedCellIsFilledWithBrandAndItsTextsAreWhite) {
  model_.setLearningMode(false);
  std::vector<CandidateItem> items = page(3);
  items[1].note = "注";
  model_.setItems(items);
  model_.setSelected(2);
  const PanelDrawing drawing = view_.draw(model_);
  const auto picks = regions(drawing, RegionAction::pick);
  ASSERT_EQ(picks.size(), 3u);
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.id);
    const bool selected = pick.id == 2;
    const auto shapes = itemsOf<ShapeItem>(drawing, pick.rect);
    ASSERT_EQ(shapes.size(), selected ? 1u : 0u);
    if (selected) {
      EXPECT_EQ(shapes[0].rect, pick.rect);
      EXPECT_EQ(shapes[0].radius, 5);
      EXPECT_EQ(shapes[0].color.role, ColorRole::brand);
    }
    const auto texts = itemsOf<TextItem>(drawing, pick.rect);
    ASSERT_EQ(texts.size(), selected ? 3u : 2u);  // label, text, note
    for (const auto& text : texts) {
      EXPECT_EQ(text.color.role == ColorRole::white, selected) << text.text;
    }
    EXPECT_EQ(texts[0].color.opacity, selected ? 0.8 : 1);  // label
    EXPECT_EQ(texts[1].fontSize, 16);
    EXPECT_EQ(texts[0].baselineOrigin.y, texts[1].baselineOrigin.y);  // one baseline
  }
}

TEST_F(CandidateBarDrawingTest, GlossLabelsSpeakOnlyRealGlosses) {
  std::vector<CandidateItem> items = page(4);
  items[0].gloss = "hello";
  items[1].gloss = "…";
  items[3].isEnglish = true;
  items[3].text = "hi";
  items[3].meaning = "你好";
  struct Case {
    bool glossBelow;
    int64_t level;
    std::vector<bool> enabled;  // per gloss label, in cell order
    double blankSize;           // size of the label of the cell without gloss
  };
  const Case cases[] = {
      // Off: cell 1 speaks, "…" and the missing gloss do not; the English cell has a meaning.
      {false, 1, {true, false, false}, 16},
      // Below: glossed cells take the gloss-below layout; the plain one has a blank label that
      // speaks, at 13 (or 11 at level 0).
      {true, 1, {true}, 13},
      {true, 0, {true}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.glossBelow << c.level);
    model_.setItems(items);
    model_.setGlossBelow(c.glossBelow);
    model_.setEnglishFontLevel(c.level);
    const PanelDrawing drawing = view_.draw(model_);
    const auto labels = regions(drawing, RegionAction::speakGloss);
    ASSERT_EQ(labels.size(), c.enabled.size());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].enabled, c.enabled[i]) << i;
    const auto& blank = labels[c.glossBelow ? 0 : 2];
    EXPECT_EQ(blank.id, 3);
    const auto texts = itemsOf<TextItem>(drawing, blank.rect);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, " ");
    EXPECT_EQ(texts[0].fontSize, c.blankSize);
    // The label lies over its cell, so a click on it does not pick.
    const Point inside{blank.rect.midX(), blank.rect.midY()};
    EXPECT_EQ(drawing.regionAt(inside)->key.action, RegionAction::speakGloss);
  }
}

TEST_F(CandidateBarDrawingTest, HoveringAGlossLabelUnderlinesItAndShowsTheSpeaker) {
  std::vector<CandidateItem> items = page(2);
  items[0].gloss = "hello";
  model_.setItems(items);
  const RegionKey key{.action = RegionAction::speakGloss, .row = -1, .index = 0};
  const PanelDrawing plain = view_.draw(model_);
  const PanelDrawing hovered = view_.draw(model_, key);
  const auto symbols = [](const PanelDrawing& drawing) {
    return std::count_if(drawing.items.begin(), drawing.items.end(), [](const DrawItem& item) {
      const auto* symbol = std::get_if<SymbolItem>(&item);
      return symbol && symbol->name == "speaker.wave.2.fill";
    });
  };
  EXPECT_EQ(symbols(plain), 0);
  EXPECT_EQ(symbols(hovered), 1);
  const auto gloss = [](const PanelDrawing& drawing) {
    for (const auto& item : drawing.items) {
      const auto* text = std::get_if<TextItem>(&item);
      if (text && text->text == "hello") return *text;
    }
    return TextItem{};
  };
  EXPECT_FALSE(gloss(plain).underline);
  EXPECT_TRUE(gloss(hovered).underline);
  EXPECT_EQ(gloss(hovered).color.role, ColorRole::brand);
  EXPECT_EQ(gloss(plain).color.role, ColorRole::secondary);
}

TEST_F(CandidateBarDrawingTest, TheGridLinesCellsUpOnColumnsWithDividersBetweenRows) {
  // Learning off: columns of 64. The first row holds a cell spanning two columns.
  std::vector<std::vector<CandidateItem>> rows{page(3), page(3), page(2)};
  rows[0][1].text = "一二三四五";  // 7 + 4 + 80 = 91: two columns
  for (int64_t k = 1; k < 3; ++k) {
    for (auto& cell : rows[static_cast<size_t>(k)]) cell.id += 10 * k;
  }
  model_.setLearningMode(false);
  model_.setItems(page(5));
  model_.setRows(rows);
  const PanelDrawing drawing = view_.draw(model_);
  const auto picks = regions(drawing, RegionAction::pick);
  ASSERT_EQ(picks.size(), 8u);
  EXPECT_EQ(picks[0].rect.width(), 64);
  EXPECT_EQ(picks[1].rect.width(), 128);
  EXPECT_EQ(picks[1].rect.minX(), picks[0].rect.maxX());  // spacing 0
  EXPECT_EQ(picks[3].rect.minX(), picks[0].rect.minX());  // rows start on one column
  EXPECT_EQ(picks[4].rect.minX(), picks[0].rect.maxX());
  const auto chevrons = regions(drawing, RegionAction::toggleExpand);
  ASSERT_EQ(chevrons.size(), 1u);  // only the first row collapses
  EXPECT_LT(chevrons[0].rect.maxY(), picks[3].rect.minY());
  size_t dividers = 0;
  for (const auto& item : drawing.items) {
    const auto* shape = std::get_if<ShapeItem>(&item);
    if (shape && shape->rect.height() == 1) {
      ++dividers;
      EXPECT_EQ(shape->rect.width(), drawing.size.width - 6);
    }
  }
  EXPECT_EQ(dividers, 2u);

  // A minimum width the first row does not fit on columns (4 × 64 > 280 - 36, while 3 × 64 is
  // not): natural cell widths with spacing 4 in that row only.
  model_.setMinWidth(280);
  const auto narrow = regions(view_.draw(model_), RegionAction::pick);
  EXPECT_EQ(narrow[0].rect.width(), 43 + 16);
  EXPECT_EQ(narrow[1].rect.minX(), narrow[0].rect.maxX() + 4);
  EXPECT_EQ(narrow[4].rect.minX(), narrow[3].rect.maxX());  // the second row still fits
}

TEST(CandidateModel, TellsObserversAboutChangesOnly) {
  CandidateModel model;
  int changes = 0;
  const uint64_t handle = model.addObserver([&] { ++changes; });
  model.setItems({item(1), item(2)});
  model.setItems({item(1), item(2)});
  model.setSelected(0);  // the initial value
  model.setSelected(2);
  model.setMinWidth(520);
  EXPECT_EQ(changes, 3);
  ASSERT_NE(model.cell(2), nullptr);
  EXPECT_EQ(model.cell(2)->text, "你好");
  model.setRows({{item(11)}});
  EXPECT_NE(model.cell(11), nullptr);
  EXPECT_EQ(model.cell(5), nullptr);
  model.removeObserver(handle);
  model.setPage(3);
  EXPECT_EQ(changes, 4);
}

TEST(CommandHint, TitlesNameTheLanguageACommandPressWritesIn) {
  L10n::setLanguage("zh-Hans");
  const LearningPair chinese{LangCode::zh, LangCode::ja};
  const LearningPair japanese{LangCode::ja, LangCode::en};
  EXPECT_EQ(CommandHint::title(CommandHint::Kind::english, chinese),
            "上屏" + LangCode(LangCode::ja).displayName());
  EXPECT_EQ(CommandHint::title(CommandHint::Kind::english, japanese),
            "上屏" + LangCode(LangCode::ja).displayName());
  EXPECT_EQ(
      CommandHint::help(CommandHint::Kind::english, chinese, "Alt"),
      "打拼音时单按一下 Alt，直接把高亮候选的" + LangCode(LangCode::ja).displayName() + "输入进去");
  EXPECT_EQ(CommandHint::help(CommandHint::Kind::ask, chinese, "Super"),
            "按住 Super 不放，把输入框里的问题交给 AI 回答");
  EXPECT_EQ(CommandHint::title(CommandHint::Kind::sentence, chinese), "整句翻译");
  EXPECT_EQ(CommandHint::title(CommandHint::Kind::ask, chinese), "长按问 AI");
  L10n::setLanguage("en");
  EXPECT_EQ(CommandHint::title(CommandHint::Kind::sentence, chinese),
            L10n::hasBundle() ? "Translate sentence" : "整句翻译");
  L10n::resetForTesting();
}

}  // namespace
}  // namespace torvik
