#include "MacIME/SelectionBar/SelectionRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvik::test {
namespace {

namespace Rules = SelectionRules;
using platform::Rect;

TEST(SelectionRules, BarTextNeedsTwoToSixThousandCharactersWithALetter) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  std::string sixThousand(6000, 'x');
  const std::vector<Case> cases = {
      {"a", std::nullopt},
      {"ab", "ab"},
      {"  ab \n", "ab"},
      {" a \t", std::nullopt},
      {sixThousand, sixThousand},
      {sixThousand + "x", std::nullopt},
      {"2024-01-02", std::nullopt},
      {"!?…——", std::nullopt},
      {"a1", "a1"},
      {"你好", "你好"},
      {"😀😀", std::nullopt},
      // Two user-perceived characters, though more scalars: a letter with a combining accent.
      {"e\u0301x", "e\u0301x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(Rules::barText(c.text), c.expected);
  }
  EXPECT_EQ(Rules::copiedText(" 1 "), "1");
  EXPECT_EQ(Rules::copiedText(" \n "), std::nullopt);
  EXPECT_EQ(Rules::copiedText(sixThousand + "y"), std::nullopt);
}

TEST(SelectionRules, SameTextIgnoresQuoteStylesAndRunsOfWhiteSpace) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"it\u2019s  \u201Cok\u201D", "it's \"ok\"", true},
      {"  one\ntwo ", "one two", true},
      {"one\u00A0two\u200Bthree", "one two three", true},
      {"one two", "onetwo", false},
      {"‘a’", "'a'", true},
      {"a", "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(Rules::sameText(c.a, c.b), c.same);
  }
}

TEST(SelectionRules, EditabilityFromStateAndRole) {
  using E = Rules::Editability;
  struct Case {
    std::string role;
    bool editable;
    std::optional<std::string> selected;
    Rules::EditabilityJudgement expected;
  };
  const std::vector<Case> cases = {
      {"text", true, "x", {E::yes, true}},       {"label", true, std::nullopt, {E::yes, true}},
      {"entry", false, "x", {E::maybe, true}},   {"label", false, "words", {E::no, false}},
      {"label", false, " ", {E::maybe, false}},  {"label", false, std::nullopt, {E::maybe, false}},
      {"terminal", false, "ls", {E::no, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(Rules::judgeEditability(c.role, c.editable, c.selected), c.expected);
  }
}

TEST(SelectionRules, CursorNames) {
  for (const char* name :
       {"hand2", "pointer", "crosshair", "fleur", "sb_h_double_arrow", "not-allowed", "copy"}) {
    EXPECT_TRUE(Rules::cursorIsClearlyNotText(name)) << name;
  }
  for (const char* name : {"xterm", "text", "vertical-text", "left_ptr", "default", ""}) {
    EXPECT_FALSE(Rules::cursorIsClearlyNotText(name)) << name;
  }
}

TEST(SelectionRules, KeyboardSpotFallsBackFromBoundsToFrameToCaret) {
  const std::vector<platform::ScreenInfo> screens = {
      {{{0, 0}, {1000, 800}}, {{0, 0}, {1000, 780}}, 1}};
  const Rect frame{{100, 100}, {400, 300}};  // top at 400
  const Rect bounds{{150, 350}, {80, 30}};   // top at 380
  const Rect offScreen{{5000, 5000}, {80, 30}};
  const Rect caret{{7, 7}, {1, 15}};
  struct Case {
    const char* name;
    std::optional<Rect> frame, bounds, caret, expected;
  };
  const std::vector<Case> cases = {
      {"bounds", frame, bounds, caret, Rect{{150, 360}, {1, 20}}},
      {"bounds clipped by the frame", Rect{{100, 100}, {400, 265}}, bounds, caret,
       Rect{{150, 350}, {1, 15}}},
      {"bounds off screen", frame, offScreen, caret, Rect{{108, 378}, {1, 22}}},
      {"frame off screen", offScreen, std::nullopt, caret, caret},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rules::keyboardSelectionSpot(c.frame, c.bounds, c.caret, screens), c.expected);
  }
}

TEST(SelectionRules, ACopyIsTakenAsPlainTextWithoutFilesInFewerThanFourWrites) {
  struct Case {
    std::vector<std::string> types;
    int64_t writes;
    Rules::CopyVerdict expected;
  };
  const std::vector<Case> cases = {
      {{"text/plain;charset=utf-8", "text/html"}, 1, {true, ""}},
      {{"UTF8_STRING"}, 3, {true, ""}},
      {{"text/plain"}, 4, {false, "写了 4 次"}},
      {{"text/uri-list", "text/plain"}, 1, {false, "不是文字"}},
      {{"image/png"}, 1, {false, "不是文字"}},
      {{}, 1, {false, "不是文字"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writes);
    EXPECT_EQ(Rules::judgeCopy(c.types, c.writes), c.expected);
  }
}

}  // namespace
}  // namespace torvik::test
