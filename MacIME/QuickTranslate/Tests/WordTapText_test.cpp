#include "MacIME/QuickTranslate/WordTapText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik {
namespace {

using WordTapText::Tap;
using WordTapText::Token;
using Paragraphs = std::vector<std::vector<Token>>;

TEST(WordTapText, PiecesSplitIntoLeadWordAndTrail) {
  struct Case {
    const char* piece;
    const char* lead;
    const char* word;
    const char* trail;
  };
  const Case cases[] = {
      {"(don't)", "(", "don't", ")"},
      {"well-known,", "", "well-known", ","},
      {"e.g.", "", "e", ".g."},
      {"naïve", "", "na", "ïve"},
      {"你好world!", "你好", "world", "!"},
      {"2024", "2024", "", ""},
      {"abc-", "", "abc", "-"},
      {"rock'n'roll", "", "rock'n'roll", ""},
      {"it’s", "", "it’s", ""},
      {"“Quote”", "“", "Quote", "”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    const Paragraphs paragraphs = WordTapText::tokenize(c.piece);
    ASSERT_EQ(paragraphs.size(), 1u);
    ASSERT_EQ(paragraphs[0].size(), 1u);
    const Token& token = paragraphs[0][0];
    EXPECT_EQ(token.lead, c.lead);
    EXPECT_EQ(token.word, c.word);
    EXPECT_EQ(token.trail, c.trail);
    EXPECT_TRUE(token.space);
    EXPECT_EQ(token.sentence.empty(), token.word.empty());
  }
}

TEST(WordTapText, LinesSentencesAndIds) {
  const Paragraphs paragraphs =
      WordTapText::tokenize("Hello there.  How are you?\n\n   \n中文段落\r\nstill one\nLast");
  ASSERT_EQ(paragraphs.size(), 3u);
  ASSERT_EQ(paragraphs[0].size(), 5u);
  EXPECT_EQ(paragraphs[0][0].sentence, "Hello there.");
  EXPECT_EQ(paragraphs[0][1].sentence, "Hello there.");
  EXPECT_EQ(paragraphs[0][2].sentence, "How are you?");
  EXPECT_EQ(paragraphs[0][4].word, "you");
  // A Chinese piece is all lead; CR LF keeps the line together.
  ASSERT_EQ(paragraphs[1].size(), 2u);
  EXPECT_EQ(paragraphs[1][0].lead, "中文段落\r\n");
  EXPECT_EQ(paragraphs[1][0].word, "still");
  EXPECT_EQ(paragraphs[1][1].word, "one");
  EXPECT_EQ(paragraphs[2][0].id, 7);
  EXPECT_TRUE(WordTapText::tokenize("").empty());
  EXPECT_TRUE(WordTapText::tokenize("\n  \n\n").empty());
}

TEST(WordTapText, LongSentenceIsCutInEveryToken) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "word ";
  const Paragraphs paragraphs = WordTapText::tokenize(text);
  for (const Token& token : paragraphs[0]) {
    ASSERT_EQ(token.sentence.size(), 300u);
  }
}

TEST(WordTapText, PickedPhraseHighlightsEveryOccurrence) {
  const Paragraphs paragraphs = WordTapText::tokenize("hello world. Hello, World!\nworld hello");
  struct Case {
    std::optional<std::string> picked;
    std::set<int> expected;
  };
  const Case cases[] = {
      {"Hello World", {0, 1, 2, 3}},
      {"hello", {0, 2, 5}},
      {"world hello", {1, 2, 4, 5}},
      {"hello hello", {}},
      {"", {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked.value_or("(none)"));
    EXPECT_EQ(WordTapText::highlighted(paragraphs, c.picked, std::nullopt), c.expected);
  }
  EXPECT_EQ(WordTapText::highlighted(paragraphs, "hello", std::pair{3, 4}), (std::set<int>{3, 4}));
}

TEST(WordTapText, PointerFindsTheWordUnderItOrTheNearestWithHeightCountingTwice) {
  const WordTapText::Frames frames = {
      {0, {{0, 0}, {40, 16}}}, {1, {{50, 0}, {40, 16}}}, {2, {{0, 30}, {40, 16}}}};
  struct Case {
    platform::Point point;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {{10, 8}, 0},   {{41, 8}, 0},  {{48.5, 8}, 1}, {{45, 8}, 0},
      {{10, 100}, 2}, {{200, 8}, 1}, {{60, 25}, 1},  {{60, 35}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    EXPECT_EQ(WordTapText::tokenAt(frames, c.point), c.expected);
  }
  EXPECT_EQ(WordTapText::tokenAt({}, {0, 0}), std::nullopt);
}

TEST(WordTapState, ClicksShiftClicksAndDrags) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "w" + std::to_string(i) + " ";
  text += "2024 end.";
  const Paragraphs paragraphs = WordTapText::tokenize(text);
  WordTapState state;
  for (int i = 0; i < 22; ++i) state.frames.push_back({i, {{i * 30.0, 0}, {20, 16}}});

  // Shift without an anchor is a plain click.
  EXPECT_EQ(state.click(paragraphs, 3, true), (Tap{"w", paragraphs[0][3].sentence, 3}));
  EXPECT_EQ(state.anchor, 3);
  // On the anchor itself, too.
  EXPECT_EQ(state.click(paragraphs, 3, true)->text, "w");
  const auto range = state.click(paragraphs, 1, true);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->text, "w w w");
  EXPECT_EQ(state.anchor, 1);
  // A token without a word reports nothing.
  EXPECT_EQ(state.click(paragraphs, 20, false), std::nullopt);

  // A drag across all words reports the first twelve, anchored at the first.
  state.dragChanged({-50, 8}, {1000, 8});
  EXPECT_EQ(state.dragRange, (std::pair{0, 21}));
  const auto dragged = state.dragEnded(paragraphs);
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->first, 0);
  EXPECT_EQ(std::count(dragged->text.begin(), dragged->text.end(), ' '), 11);
  EXPECT_FALSE(state.dragRange);
  // Starting and ending on one word reports it alone.
  state.dragChanged({95, 5}, {100, 6});
  EXPECT_EQ(state.dragEnded(paragraphs)->text, "w");
  EXPECT_EQ(state.anchor, 3);
}

TEST(FlowLayout, RowsWrapAndCapTheWidth) {
  const std::vector<platform::Size> sizes = {{30, 10}, {40, 14}, {50, 10}, {200, 12}, {10, 10}};
  const auto rows = FlowLayout::arrange(100, sizes);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (FlowLayout::Row{{0, 1}, 70, 14}));
  EXPECT_EQ(rows[1], (FlowLayout::Row{{2}, 50, 10}));
  // A child wider than the width stands alone; the reported width is capped.
  EXPECT_EQ(rows[2], (FlowLayout::Row{{3}, 200, 12}));
  EXPECT_EQ(rows[3], (FlowLayout::Row{{4}, 10, 10}));
  EXPECT_EQ(FlowLayout::size(100.0, sizes, 2), (platform::Size{100, 14 + 10 + 12 + 10 + 2 * 3}));
  EXPECT_EQ(FlowLayout::size(std::nullopt, sizes, 2), (platform::Size{330, 14}));
  EXPECT_EQ(FlowLayout::size(100.0, {}, 2), (platform::Size{0, 0}));
  const auto points = FlowLayout::place(100, sizes, 2);
  EXPECT_EQ(points[0], (platform::Point{0, 2}));
  EXPECT_EQ(points[1], (platform::Point{30, 0}));
  EXPECT_EQ(points[2], (platform::Point{0, 16}));
}

}  // namespace
}  // namespace torvik
