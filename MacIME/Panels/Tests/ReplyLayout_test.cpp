#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "IMECore/L10n/L10n.h"
#include "MacIME/Panels/ImageZoomView.h"
#include "MacIME/Panels/ReplyMiniView.h"
#include "MacIME/Panels/ReplyParts.h"
#include "MacIME/Panels/ReplyView.h"
#include "MacIME/Panels/Tests/FakeTextMeasurer.h"
#include "MacIME/Panels/TranslationView.h"

namespace torvik {
namespace {

using test::FakeTextMeasurer;
using TranslationPhase = TranslationModel::Phase;
using ReplyPhase = ReplyModel::Phase;

std::vector<const HitRegion*> regionsOf(const PanelDrawing& drawing, RegionAction action) {
  std::vector<const HitRegion*> found;
  for (const HitRegion& region : drawing.regions) {
    if (region.key.action == action) found.push_back(&region);
  }
  return found;
}

std::set<RegionAction> actionsOf(const PanelDrawing& drawing) {
  std::set<RegionAction> actions;
  for (const HitRegion& region : drawing.regions) actions.insert(region.key.action);
  return actions;
}

std::vector<const TextItem*> textsOf(const PanelDrawing& drawing) {
  std::vector<const TextItem*> texts;
  for (const DrawItem& item : drawing.items) {
    if (const auto* text = std::get_if<TextItem>(&item)) texts.push_back(text);
  }
  return texts;
}

const TextItem* findText(const PanelDrawing& drawing, std::string_view text) {
  for (const TextItem* item : textsOf(drawing)) {
    if (item->text == text) return item;
  }
  return nullptr;
}

// With the fake measurer an ASCII character is half an em and any other character one em; a
// line is 1.0 em high; "…" counts as one em.
class ReplyLayoutTest : public testing::Test {
 protected:
  ReplyLayoutTest() { L10n::setLanguage("zh-Hans"); }
  ~ReplyLayoutTest() override { L10n::resetForTesting(); }

  FakeTextMeasurer measurer_;
};

TEST_F(ReplyLayoutTest, TheBaseMeasurerCutsAndWrapsBetweenCharacters) {
  // At size 10: an ASCII letter is 5 wide, a Chinese character and "…" 10.
  struct Case {
    const char* name;
    std::string text;
    double width;
    int maxLines;
    Elide cut;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fits", "abc def", 100, 0, Elide::tail, {"abc def"}},
      {"breaks after a space", "aaa bbb ccc", 40, 0, Elide::tail, {"aaa bbb", "ccc"}},
      {"breaks between Chinese characters",
       "你好世界你好",
       30,
       0,
       Elide::tail,
       {"你好世", "界你好"}},
      {"a line break always breaks", "ab\ncd", 100, 0, Elide::tail, {"ab", "cd"}},
      {"cut at the tail", "你好世界你好再见", 30, 2, Elide::tail, {"你好世", "界你…"}},
      {"cut at the head keeps the end",
       "你好世界你好再见",
       30,
       2,
       Elide::head,
       {"…界你", "好再见"}},
      {"empty", "", 30, 2, Elide::tail, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(measurer_.wrapped(c.text, 10, FontWeight::regular, c.width, c.maxLines, c.cut),
              c.lines);
  }
  struct ElideCase {
    Elide mode;
    const char* expected;
  };
  for (const ElideCase& c : {ElideCase{Elide::tail, "abcd…"}, ElideCase{Elide::head, "…ghij"},
                             ElideCase{Elide::middle, "ab…ij"}}) {
    EXPECT_EQ(measurer_.elided("abcdefghij", 10, FontWeight::regular, 30, c.mode), c.expected);
  }
  EXPECT_EQ(measurer_.elided("abc", 10, FontWeight::regular, 30, Elide::tail), "abc");
}

TEST_F(ReplyLayoutTest, TheCardIsAsWideAsItsTextRoundedUpPlusTwoUpTo420) {
  measurer_.setWidth("fraction", 13, 64.2);
  measurer_.setWidth("almost", 13, 417.5);
  measurer_.setWidth("wide", 13, 600);
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"你好世界呀", 67},  // 5 × 13 = 65
      {"fraction", 67},   {"", 2}, {"almost", 420}, {"wide", 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TranslationView::textWidth(measurer_, c.text), c.expected);
  }
}

TEST_F(ReplyLayoutTest, TheCardShowsWhatItsPhaseAsks) {
  measurer_.setWidth("three hundred", 13, 297.3);  // its frame: 300
  using enum RegionAction;
  struct Case {
    const char* name;
    TranslationPhase phase;
    bool offHint;
    std::set<RegionAction> actions;
    double hintWidth;  // 0: no hint line
  };
  const Case cases[] = {
      {"loading: the spinner alone", TranslationPhase::loading(), true, {surface, spinner}, 0},
      {"result",
       TranslationPhase::result("Hello"),
       false,
       {surface, copy, speak, disable, close},
       0},
      {"failure: no speaking, no copying",
       TranslationPhase::failed("翻译失败"),
       false,
       {surface, disable, close},
       0},
      {"short result with the hint",
       TranslationPhase::result("Hello"),
       true,
       {surface, copy, speak, disable, close},
       220},
      {"wide result with the hint",
       TranslationPhase::result("three hundred"),
       true,
       {surface, copy, speak, disable, close},
       300},
      {"failure with the hint",
       TranslationPhase::failed("翻译失败"),
       true,
       {surface, disable, close},
       220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationModel model;
    model.setPhase(c.phase);
    model.setOffHint(c.offHint);
    const PanelDrawing drawing = TranslationView::draw(model, measurer_);
    EXPECT_EQ(actionsOf(drawing), c.actions);
    std::optional<double> hintWidth;
    for (const TextItem* text : textsOf(drawing)) {
      if (text->fontSize == 10) hintWidth = text->box.width();
    }
    EXPECT_EQ(hintWidth.value_or(0), c.hintWidth);
    if (c.phase.kind() == TranslationPhase::Kind::result) {
      EXPECT_EQ(regionsOf(drawing, copy).front()->rect.width(),
                TranslationView::textWidth(measurer_, c.phase.text()));
    }
  }
}

TEST_F(ReplyLayoutTest, TheCopiedNoticeKeepsTheTranslationsWidth) {
  TranslationModel model;
  model.setPhase(TranslationPhase::result("A fairly long translation of the sentence"));
  model.setCopied(true);
  const PanelDrawing drawing = TranslationView::draw(model, measurer_);
  const TextItem* notice = findText(drawing, "已复制译文");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->color.role, ColorRole::brand);
  EXPECT_EQ(regionsOf(drawing, RegionAction::copy).front()->rect.width(),
            TranslationView::textWidth(measurer_, model.phase().text()));
}

TEST_F(ReplyLayoutTest, AFailureKeepsItsLineBreaksAndTheCardHugsTheLongestLine) {
  // Around the message: padding 9 on each side, then 8, the disable symbol (10), 8 and the
  // close symbol (9).
  constexpr double kChrome = 9 + 8 + 10 + 8 + 9 + 9;
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> lines;
    double textWidth;
  };
  const Case cases[] = {
      {"one line", "翻译失败", {"翻译失败"}, 52},
      {"two lines", "第一行\n第二行", {"第一行", "第二行"}, 39},
      {"the longest line sets the width",
       "短\n长一些的一行\n中等长",
       {"短", "长一些的一行", "中等长"},
       78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationModel model;
    model.setPhase(TranslationPhase::failed(c.message));
    const PanelDrawing drawing = TranslationView::draw(model, measurer_);
    std::vector<std::string> lines;
    for (const TextItem* item : textsOf(drawing)) {
      if (item->fontSize == 13) lines.push_back(item->text);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(drawing.size.width, c.textWidth + kChrome);
    EXPECT_EQ(drawing.size.height, 10 + 13 * static_cast<double>(c.lines.size()));
  }
}

TEST_F(ReplyLayoutTest, ALongTranslationWrapsAt420InTenLinesAtMost) {
  struct Case {
    const char* name;
    int characters;
    size_t lines;
  };
  // 32 characters of 13 points fit a line of 420.
  const Case cases[] = {{"two lines", 40, 2}, {"cut to ten", 500, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int i = 0; i < c.characters; ++i) text += "译";
    TranslationModel model;
    model.setPhase(TranslationPhase::result(text));
    const PanelDrawing drawing = TranslationView::draw(model, measurer_);
    std::vector<const TextItem*> lines;
    for (const TextItem* item : textsOf(drawing)) {
      if (item->fontSize == 13) lines.push_back(item);
    }
    ASSERT_EQ(lines.size(), c.lines);
    for (const TextItem* line : lines) EXPECT_EQ(line->box.width(), 420);
    EXPECT_EQ(lines.back()->text.ends_with("…"), c.characters == 500);
  }
}

std::vector<ReplySuggestion> suggestions(int count) {
  std::vector<ReplySuggestion> items;
  for (int i = 0; i < count; ++i) items.push_back({.text = "回复" + std::to_string(i)});
  return items;
}

TEST_F(ReplyLayoutTest, TheStripShowsTheCurrentSuggestionAndItsCounter) {
  struct Case {
    const char* name;
    int count;
    std::optional<int64_t> filled;
    int64_t shown;
    bool streaming;
    std::optional<std::string> text;     // the suggestion shown
    std::optional<std::string> counter;  // none: no stepper
    bool stepsEnabled;
    RegionKey click;  // of the text, when shown
  };
  const RegionKey expand{.action = RegionAction::collapse, .row = 1, .index = 0};
  const Case cases[] = {
      {"one, done",
       1,
       std::nullopt,
       0,
       false,
       "回复0",
       std::nullopt,
       false,
       {.action = RegionAction::pick, .index = 0}},
      {"one, more coming",
       1,
       std::nullopt,
       0,
       true,
       "回复0",
       "1/1",
       false,
       {.action = RegionAction::pick, .index = 0}},
      {"offered second of three",
       3,
       std::nullopt,
       1,
       false,
       "回复1",
       "2/3",
       true,
       {.action = RegionAction::pick, .index = 1}},
      {"filled third of three", 3, 2, 0, false, "回复2", "3/3", true, expand},
      {"none yet, streaming", 0, std::nullopt, 0, true, std::nullopt, "0/0", false, {}},
      {"none at all", 0, std::nullopt, 0, false, std::nullopt, std::nullopt, false, {}},
      {"shown beyond the list", 3, std::nullopt, 5, false, std::nullopt, "3/3", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setItems(suggestions(c.count));
    model.setPhase(ReplyPhase::results());
    model.setFilledIndex(c.filled);
    model.setShownIndex(c.shown);
    model.setStreaming(c.streaming);
    EXPECT_EQ(ReplyMiniView::counter(model),
              c.counter.value_or(std::to_string(std::min<int64_t>(c.shown + 1, c.count)) + "/" +
                                 std::to_string(c.count)));
    const PanelDrawing drawing = ReplyView::draw(model, measurer_);
    const auto steps = regionsOf(drawing, RegionAction::step);
    EXPECT_EQ(steps.size(), c.counter ? 2U : 0U);
    for (const HitRegion* step : steps) EXPECT_EQ(step->enabled, c.stepsEnabled);
    EXPECT_EQ(c.counter && findText(drawing, *c.counter) != nullptr, c.counter.has_value());
    bool shownText = false;
    for (int i = 0; i < c.count; ++i) {
      if (const TextItem* text = findText(drawing, "回复" + std::to_string(i))) {
        EXPECT_EQ(std::optional<std::string>(text->text), c.text);
        EXPECT_EQ(text->color.role, c.filled ? ColorRole::primary : ColorRole::secondary);
        shownText = true;
      }
    }
    EXPECT_EQ(shownText, c.text.has_value());
    if (c.text) {
      bool clickable = false;
      for (const HitRegion& region : drawing.regions) clickable |= region.key == c.click;
      EXPECT_TRUE(clickable);
    }
  }
}

TEST_F(ReplyLayoutTest, TheLoadingStripShowsTheDraftOrWhatItIsDoing) {
  const std::string draft =
      "这是一条很长很长很长的回复草稿，一直写到三百点宽以外还没有写完，结尾在这里";
  struct Case {
    const char* name;
    std::string draft;
    std::optional<std::string> note;
    bool busy;
    std::string expected;
  };
  const Case cases[] = {
      {"fresh", "", std::nullopt, false, "正在想回复…"},
      {"busy without a note", "", std::nullopt, true, "正在想回复…"},
      {"reading the chat window", "", "正在读取聊天窗口…", true, "正在读取聊天窗口…"},
      {"a note, not busy", "", "已读取聊天窗口", false, "正在想回复…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setDraft(c.draft);
    model.setContextNote(c.note);
    model.setContextBusy(c.busy);
    const PanelDrawing drawing = ReplyView::draw(model, measurer_);
    EXPECT_NE(findText(drawing, c.expected), nullptr);
    EXPECT_EQ(regionsOf(drawing, RegionAction::spinner).size(), 1U);
  }
  // A long draft keeps its end in sight, within 300 points.
  ReplyModel model;
  model.setDraft(draft);
  const PanelDrawing drawing = ReplyView::draw(model, measurer_);
  const auto texts = textsOf(drawing);
  const auto cut = std::find_if(texts.begin(), texts.end(),
                                [](const TextItem* t) { return t->text.starts_with("…"); });
  ASSERT_NE(cut, texts.end());
  EXPECT_TRUE((*cut)->text.ends_with("结尾在这里"));
  EXPECT_LE((*cut)->box.width(), 300);
}

TEST_F(ReplyLayoutTest, HoveringTheStripDarkensItsBorderOnly) {
  ReplyModel model;
  const auto border = [](const PanelDrawing& drawing) {
    std::optional<double> opacity;
    for (const DrawItem& item : drawing.items) {
      const auto* shape = std::get_if<ShapeItem>(&item);
      if (shape && shape->lineWidth > 0 && shape->rect.origin == Point{0, 0}) {
        opacity = shape->color.opacity;
      }
    }
    return opacity;
  };
  const PanelDrawing plain = ReplyView::draw(model, measurer_);
  const PanelDrawing hovered =
      ReplyView::draw(model, measurer_, {.hovered = {{.action = RegionAction::surface}}});
  EXPECT_EQ(border(plain), 0.08);
  EXPECT_EQ(border(hovered), 0.14);
  EXPECT_EQ(plain.size, hovered.size);
  ASSERT_EQ(regionsOf(plain, RegionAction::surface).size(), 1U);
  EXPECT_TRUE(regionsOf(plain, RegionAction::surface).front()->hoverable);
}

TEST_F(ReplyLayoutTest, TheHintLineCountsTheSuggestionsOrOne) {
  struct Case {
    int count;
    std::optional<int64_t> filled;
    const char* expected;
  };
  const Case cases[] = {
      {0, std::nullopt, "点一条或按 1-1 填入 · Tab 换语气 · = 换一批"},
      {3, std::nullopt, "点一条或按 1-3 填入 · Tab 换语气 · = 换一批"},
      {3, 0, "回车发送 · 点其他条或按 1-3 换一条 · Esc 撤回"},
      {0, 0, "回车发送 · 点其他条或按 1-1 换一条 · Esc 撤回"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ReplyModel model;
    model.setItems(suggestions(c.count));
    model.setFilledIndex(c.filled);
    EXPECT_EQ(ReplyView::hintLine(model), c.expected);
    model.setCollapsed(false);
    EXPECT_NE(findText(ReplyView::draw(model, measurer_), c.expected), nullptr);
  }
}

TEST_F(ReplyLayoutTest, TheFullPanelShowsTheRegionsItsModelAsksFor) {
  using enum RegionAction;
  struct Case {
    const char* name;
    std::function<void(ReplyModel&)> setUp;
    std::set<RegionAction> present;
    std::set<RegionAction> absent;
  };
  const auto note = [](ReplyModel& m) { m.setContextNote("已读取聊天窗口"); };
  const Case cases[] = {
      {"no notes: no info line, no preview even when expanded",
       [](ReplyModel& m) { m.setContextExpanded(true); },
       {source, languageMenu, collapse, close, tone, more, spinner},
       {openStyle, toggleContext, sendImage, textBox, openSettings}},
      {"style note",
       [](ReplyModel& m) { m.setStyleNote("按你的说话风格写"); },
       {openStyle},
       {toggleContext, sendImage}},
      {"context note: the group and the switch",
       note,
       {toggleContext, sendImage},
       {openSettings, textBox}},
      {"permission missing: the button instead of the switch",
       [&](ReplyModel& m) {
         note(m);
         m.setContextNeedsPermission(true);
       },
       {toggleContext, openSettings},
       {sendImage}},
      {"expanded preview with a picture",
       [&](ReplyModel& m) {
         note(m);
         m.setContextExpanded(true);
         m.setContextThumbnail(
             std::make_shared<PanelImage>(PanelImage{.width = 2, .height = 1, .pixels = {0, 0}}));
       },
       {textBox, zoomImage},
       {}},
      {"expanded preview without a picture",
       [&](ReplyModel& m) {
         note(m);
         m.setContextExpanded(true);
       },
       {textBox},
       {zoomImage}},
      {"results",
       [](ReplyModel& m) {
         m.setItems(suggestions(2));
         m.setPhase(ReplyPhase::results());
       },
       {pick},
       {spinner, speak}},
      {"a message",
       [](ReplyModel& m) { m.setPhase(ReplyPhase::message("先复制")); },
       {},
       {spinner, pick}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setCollapsed(false);
    c.setUp(model);
    const std::set<RegionAction> actions = actionsOf(ReplyView::draw(model, measurer_));
    for (const RegionAction action : c.present) {
      EXPECT_TRUE(actions.contains(action)) << static_cast<int>(action);
    }
    for (const RegionAction action : c.absent) {
      EXPECT_FALSE(actions.contains(action)) << static_cast<int>(action);
    }
  }
}

TEST_F(ReplyLayoutTest, TheContextGroupShowsAChevronOnlyWithSomethingToPreview) {
  struct Case {
    const char* name;
    std::string text;
    bool expanded;
    std::optional<std::string> chevron;
  };
  const Case cases[] = {{"nothing to preview", "", false, std::nullopt},
                        {"closed", "张三：你好", false, "chevron.down"},
                        {"open", "张三：你好", true, "chevron.up"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setCollapsed(false);
    model.setContextNote("已读取聊天窗口");
    model.setContextText(c.text);
    model.setContextExpanded(c.expanded);
    std::optional<std::string> chevron;
    for (const DrawItem& item : ReplyView::draw(model, measurer_).items) {
      const auto* symbol = std::get_if<SymbolItem>(&item);
      if (symbol && symbol->name.starts_with("chevron.")) chevron = symbol->name;
    }
    EXPECT_EQ(chevron, c.chevron);
  }
}

TEST_F(ReplyLayoutTest, TheMessageLineShowsForAMessageOrTheChatWindow) {
  struct Case {
    const char* name;
    std::string conversation;
    std::string source;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"a message", "今天加班", "剪贴板", "今天加班"},
      {"the chat window without a message", "", "聊天窗口", "回复聊天窗口里对方最新的消息"},
      {"another source without a message", "", "剪贴板", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyModel model;
    model.setCollapsed(false);
    model.setConversation(c.conversation);
    model.setSourceTitle(c.source);
    EXPECT_EQ(ReplyView::showsMessageLine(model), c.line.has_value());
    if (c.line) {
      EXPECT_NE(findText(ReplyView::draw(model, measurer_), *c.line), nullptr);
    }
  }
}

TEST_F(ReplyLayoutTest, TheToneBarDropsTheLabelFirstThenScrolls) {
  // Chips: 56 + 68 + 44 + 44 + 44, spaced 2, inset 2: a track of 268. The more button is 10
  // wide with its symbol alone, 49 with "换一批"; the row adds 16 around its flexible space.
  struct Case {
    double width;
    ReplyView::ToneBar expected;
  };
  const Case cases[] = {{392, ReplyView::ToneBar::labelled},
                        {333, ReplyView::ToneBar::labelled},
                        {332, ReplyView::ToneBar::unlabelled},
                        {294, ReplyView::ToneBar::unlabelled},
                        {293, ReplyView::ToneBar::scrolling}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ReplyView::toneBarFor(measurer_, ReplyTone::eq, c.width), c.expected);
    ReplyModel model;
    model.setCollapsed(false);
    const PanelDrawing drawing = ReplyView::draw(model, measurer_, {}, {.width = c.width + 28});
    EXPECT_EQ(findText(drawing, "换一批") != nullptr, c.expected == ReplyView::ToneBar::labelled);
    EXPECT_EQ(regionsOf(drawing, RegionAction::scrollStrip).size(),
              c.expected == ReplyView::ToneBar::scrolling ? 1U : 0U);
  }
}

TEST_F(ReplyLayoutTest, ScrolledChipsStayInsideTheirTrack) {
  ReplyModel model;
  model.setCollapsed(false);
  const ReplyViewOptions narrow{.width = 250};
  const PanelDrawing unscrolled = ReplyView::draw(model, measurer_, {}, narrow);
  const auto strips = regionsOf(unscrolled, RegionAction::scrollStrip);
  ASSERT_EQ(strips.size(), 1U);
  const Rect track = strips.front()->rect;
  // The track: 222 - 16 - 10 = 196 wide; the chips, 264 wide, move by up to 264 + 4 - 196.
  EXPECT_EQ(strips.front()->scrollExtent, 72);
  for (const double scroll : {0.0, 40.0, 500.0}) {
    SCOPED_TRACE(scroll);
    const PanelDrawing drawing = ReplyView::draw(model, measurer_, {.scroll = scroll}, narrow);
    const auto chips = regionsOf(drawing, RegionAction::tone);
    ASSERT_FALSE(chips.empty());
    for (const HitRegion* chip : chips) {
      EXPECT_GE(chip->rect.minX(), track.minX());
      EXPECT_LE(chip->rect.maxX(), track.maxX());
    }
    // The first chip starts inside the track by 2 minus the scroll, the scroll kept in range.
    const double first = regionsOf(drawing, RegionAction::tone).front()->rect.minX();
    if (scroll == 0) {
      EXPECT_EQ(first, track.minX() + 2);
    }
    const bool lastVisible = std::any_of(chips.begin(), chips.end(),
                                         [](const HitRegion* r) { return r->key.index == 4; });
    EXPECT_EQ(lastVisible, scroll > 0);
  }
}

TEST_F(ReplyLayoutTest, RowsCarryTheirEnglishAndStatus) {
  ReplyModel model;
  model.setCollapsed(false);
  model.setPhase(ReplyPhase::results());
  model.setItems({{.tag = "体贴", .text = "辛苦啦", .english = "Well done"},
                  {.text = "收到"},
                  {.text = "好的", .english = "OK"}});
  model.setFilledIndex(0);
  const auto rowFill = [](const PanelDrawing& drawing, const Rect& row) {
    PanelColor fill{ColorRole::clear, 1};
    for (const DrawItem& item : drawing.items) {
      const auto* shape = std::get_if<ShapeItem>(&item);
      if (shape && shape->rect == row && shape->lineWidth == 0) fill = shape->color;
    }
    return fill;
  };
  const auto iconOpacity = [](const PanelDrawing& drawing, const Rect& row) {
    for (const DrawItem& item : drawing.items) {
      const auto* symbol = std::get_if<SymbolItem>(&item);
      if (symbol &&
          (symbol->name == "checkmark.circle.fill" || symbol->name == "arrow.turn.down.left") &&
          row.contains(symbol->rect.origin)) {
        return symbol->color.opacity;
      }
    }
    return -1.0;
  };
  const PanelDrawing drawing = ReplyView::draw(model, measurer_);
  const auto rows = regionsOf(drawing, RegionAction::pick);
  ASSERT_EQ(rows.size(), 3U);
  const auto speaks = regionsOf(drawing, RegionAction::speak);
  ASSERT_EQ(speaks.size(), 2U);
  EXPECT_EQ(speaks[0]->key.index, 0);
  EXPECT_EQ(speaks[1]->key.index, 2);
  EXPECT_EQ(speaks[0]->help, "朗读英语");  // the gloss language without a learning pair
  EXPECT_EQ(rows[0]->help, "已填入，回车发送");
  EXPECT_EQ(rows[1]->help, "点击填入输入框");
  EXPECT_EQ(rowFill(drawing, rows[0]->rect), (PanelColor{ColorRole::brand, 0.11}));
  EXPECT_EQ(rowFill(drawing, rows[1]->rect).role, ColorRole::clear);
  EXPECT_EQ(iconOpacity(drawing, rows[0]->rect), 1);
  EXPECT_EQ(iconOpacity(drawing, rows[1]->rect), 0);
  EXPECT_NE(findText(drawing, "1"), nullptr);  // numbered from 1

  const PanelDrawing hovered = ReplyView::draw(model, measurer_, {.hovered = {rows[1]->key}});
  EXPECT_EQ(rowFill(hovered, rows[1]->rect), (PanelColor{ColorRole::primary, 0.06}));
  EXPECT_EQ(iconOpacity(hovered, rows[1]->rect), 0.8);
}

TEST_F(ReplyLayoutTest, TheSwitchsSelectedSegmentDoesNotAct) {
  for (const bool sendImage : {false, true}) {
    SCOPED_TRACE(sendImage);
    const PanelDrawing drawing = box::drawing(ReplyParts::contextModeSwitch(measurer_, sendImage));
    const auto segments = regionsOf(drawing, RegionAction::sendImage);
    ASSERT_EQ(segments.size(), 2U);
    EXPECT_EQ(segments[0]->enabled, sendImage);   // "文字"
    EXPECT_EQ(segments[1]->enabled, !sendImage);  // "截图"
  }
}

TEST_F(ReplyLayoutTest, AThumbnailFitsIn150By130KeepingItsShape) {
  struct Case {
    Size picture;
    Size expected;
  };
  const Case cases[] = {
      {{480, 360}, {150, 112.5}}, {{100, 400}, {32.5, 130}}, {{30, 26}, {150, 130}}, {{0, 10}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture.width);
    EXPECT_EQ(ReplyParts::thumbnailSize(c.picture), c.expected);
  }
}

TEST(ImageZoomView, EnlargesToAtMost85PercentOfTheScreenAndAtMostOneAndAHalf) {
  const Rect visible{{0, 0}, {1440, 875}};
  struct Case {
    Size image;
    double scale;
    Size size;
  };
  const Case cases[] = {
      {{1000, 500}, 1.224, {1224, 612}},
      {{200, 100}, 1.5, {300, 150}},
      {{3000, 3000}, 0.85 * 875 / 3000, {743.75, 743.75}},
      {{0, 100}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.width);
    EXPECT_DOUBLE_EQ(ImageZoomView::scale(c.image, visible), c.scale);
    const ScreenInfo screen{.frame = {{0, 0}, {1440, 900}}, .visibleFrame = visible};
    const Rect frame = ImageZoomView::frame(c.image, {10, 10}, std::span(&screen, 1));
    EXPECT_NEAR(frame.width(), c.size.width, 1e-9);
    EXPECT_NEAR(frame.height(), c.size.height, 1e-9);
    EXPECT_DOUBLE_EQ(frame.midX(), visible.midX());
    EXPECT_DOUBLE_EQ(frame.midY(), visible.midY());
  }
}

TEST(ImageZoomView, ACaptureIsEnlargedFromThePointsItCoveredOnItsScreen) {
  // An 800 by 600 pixel capture: on a screen of one pixel a point it covered 800 by 600 points,
  // on a screen of two pixels a point 400 by 300.
  const PanelImage capture{
      .width = 800, .height = 600, .pixels = std::vector<uint32_t>(800 * 600, 0xFF336699)};
  struct Case {
    double screenScale;
    Size shown;
  };
  const Case cases[] = {{1, {1200, 900}}, {2, {600, 450}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenScale);
    const ScreenInfo screen{.frame = {{0, 0}, {1920, 1080}},
                            .visibleFrame = {{0, 0}, {1920, 1080}},
                            .scale = c.screenScale};
    const auto shown = ImageZoomView::asShownOnScreen(std::make_shared<PanelImage>(capture),
                                                      {960, 540}, std::span(&screen, 1));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, capture.width);
    EXPECT_EQ(shown->pixels, capture.pixels);
    const Rect frame = ImageZoomView::frame(shown->pointSize(), {960, 540}, std::span(&screen, 1));
    EXPECT_EQ(frame.size, c.shown);
  }
  EXPECT_EQ(ImageZoomView::asShownOnScreen(nullptr, {0, 0}, {}), nullptr);
}

TEST(ImageZoomView, CentresOnTheScreenUnderThePointer) {
  const std::vector<ScreenInfo> screens = {
      {.frame = {{0, 0}, {1440, 900}}, .visibleFrame = {{0, 0}, {1440, 875}}},
      {.frame = {{1440, 0}, {1920, 1080}}, .visibleFrame = {{1440, 0}, {1920, 1080}}},
  };
  struct Case {
    const char* name;
    Point pointer;
    std::vector<ScreenInfo> screens;
    Point centre;
  };
  const Case cases[] = {
      {"second screen", {2000, 500}, screens, {2400, 540}},
      {"first screen", {100, 100}, screens, {720, 437.5}},
      {"off every screen: the primary", {-500, -500}, screens, {720, 437.5}},
      {"no screens", {0, 0}, {}, {720, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect frame = ImageZoomView::frame({200, 100}, c.pointer, c.screens);
    EXPECT_EQ((Point{frame.midX(), frame.midY()}), c.centre);
  }
}

}  // namespace
}  // namespace torvik
