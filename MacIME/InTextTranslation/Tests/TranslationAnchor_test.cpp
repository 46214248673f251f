#include "MacIME/InTextTranslation/TranslationAnchor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace torvik {
namespace {

using platform::Point;
using platform::Rect;
using platform::ScreenInfo;

const std::vector<ScreenInfo> kScreens = {{{{0, 0}, {1440, 900}}, {{0, 0}, {1440, 875}}, 1}};

// A client whose caret sits at UTF-16 offset 10 and that answers characters from a table.
struct Client {
  std::optional<Rect> caret;
  std::map<int64_t, Rect> characters;  // location of a one-character range → its rectangle

  std::function<std::optional<Rect>(imk::TextRange)> firstRect() const {
    return [this](imk::TextRange range) -> std::optional<Rect> {
      if (range.length == 0) return caret;
      const auto found = characters.find(range.location);
      if (found == characters.end()) return std::nullopt;
      return found->second;
    };
  }
};

TEST(TranslationAnchor, UsableRectanglesHaveAPlausibleHeightAndLieOnAScreen) {
  struct Case {
    Rect rect;
    bool usable;
  };
  const Case cases[] = {
      {{{100, 200}, {1, 17}}, true},    {{{100, 200}, {1, 6}}, true},
      {{{100, 200}, {1, 120}}, true},   {{{100, 200}, {1, 5}}, false},
      {{{100, 200}, {1, 121}}, false},  {{{0, 0}, {1, 17}}, false},
      {{{2000, 200}, {1, 17}}, false},  {{{NAN, 200}, {1, 17}}, false},
      {{{100, INFINITY}, {1, 17}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rect.minX());
    EXPECT_EQ(TranslationAnchor::isUsable(c.rect, kScreens), c.usable);
  }
}

// The sources in their order of preference: the client's first character, the bar's record of the
// sentence's start, an estimate from the caret, the latest bar placement, the caret line.
TEST(TranslationAnchor, FallsBackThroughItsSourcesInOrder) {
  const Rect caret{{300, 400}, {2, 18}};
  const Rect barStart{{120, 400}, {1, 18}};
  const Rect lastBar{{50, 500}, {1, 18}};
  const Rect cursor{{77, 88}, {1, 18}};
  const Rect firstOnLineAbove{{40, 420}, {12, 18}};
  const Rect lastBeforeCaret{{290, 400}, {10, 18}};
  struct Case {
    std::string name;
    Client client;
    bool hasRange = true;
    bool reliableCaret = false;
    bool barRecordMatches = false;
    double sinceBar = 1;
    bool hasLastBar = true;
    std::optional<std::string> label;
    Rect expected;
  };
  const Case cases[] = {
      {"first character on the line above",
       {caret, {{8, firstOnLineAbove}, {9, lastBeforeCaret}}},
       true, false, true, 1, true, "输入框报的位置", {{40, 400}, {1, 38}}},
      {"first character right of the last one on the caret's line: the bar's record",
       {caret, {{8, {{295, 400}, {12, 18}}}, {9, lastBeforeCaret}}},
       true, false, true, 1, true, "开始打这句时候选窗的位置", {{120, 400}, {1, 18}}},
      {"characters unknown, no record: estimated from the caret (2 Han + 2 ASCII)",
       {caret, {}}, true, false, false, 1, true, "按字数从光标往左估",
       {{300 - 3 * 0.8 * 18, 400}, {1, 18}}},
      {"no range, record too old: estimated",
       {caret, {}}, false, false, true, 121, true, "按字数从光标往左估",
       {{300 - 3 * 0.8 * 18, 400}, {1, 18}}},
      {"no caret at all, record matches: the record",
       {std::nullopt, {}}, true, false, true, 1, true, "开始打这句时候选窗的位置",
       {{120, 400}, {1, 18}}},
      {"no caret, no record: the latest bar",
       {std::nullopt, {}}, true, false, false, 5, true, "最近一次候选窗的位置",
       {{50, 500}, {1, 18}}},
      {"no caret, the bar 2 minutes ago: the caret line unchanged",
       {std::nullopt, {}}, true, false, false, 120, true, std::nullopt, cursor},
      {"a caret at (0, 0) counts as none",
       {Rect{{0, 0}, {2, 18}}, {}}, true, false, false, 5, false, std::nullopt, cursor},
      {"a 121-point caret counts as none; the controller's reliable caret stands in",
       {Rect{{300, 400}, {2, 121}}, {}}, true, true, false, 1, true, "按字数从光标往左估",
       {{100 - 3 * 0.8 * 14, 50}, {1, 14}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationAnchor::Inputs in;
    in.text = "你好ab";
    if (c.hasRange) in.range = imk::TextRange{8, 2};
    in.caretLocation = 10;
    in.firstRect = c.client.firstRect();
    in.reliableCaret = [&c]() -> std::optional<Rect> {
      if (!c.reliableCaret) return std::nullopt;
      return Rect{{100, 50}, {1, 10}};
    };
    in.sentenceStartRect = barStart;
    in.sentenceStartMatches = c.barRecordMatches;
    if (c.hasLastBar) in.lastCandidateRect = lastBar;
    in.sinceLastCandidate = c.sinceBar;
    in.cursorRect = cursor;
    in.screens = kScreens;
    const auto anchor = TranslationAnchor::compute(in);
    EXPECT_EQ(anchor.label, c.label);
    EXPECT_NEAR(anchor.rect.minX(), c.expected.minX(), 1e-9);
    EXPECT_NEAR(anchor.rect.minY(), c.expected.minY(), 1e-9);
    EXPECT_NEAR(anchor.rect.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(anchor.rect.height(), c.expected.height(), 1e-9);
    EXPECT_EQ(TranslationAnchor::logLine(anchor, "").has_value(), c.label.has_value());
  }
}

// Character boxes from another source than the caret, set off its line by less than half a line
// (a Qt single-line field measures them from its top): read with the offset the character before
// the caret shows. Half a line or more: not the caret's line, and the next source answers.
TEST(TranslationAnchor, CharacterBoxesOffFromTheCaretLineAreReadWithTheirOffset) {
  // The caret as the frontend reports it: 41 high, normalised to 26.
  const Rect caret{{197, 654}, {10, 41}};
  // The boxes are 27 x 39; the one before the caret ends at x = 198.
  struct Case {
    std::string name;
    Point first;
    double lastY;
    std::optional<std::string> label;
    Rect expected;
  };
  const Case cases[] = {
      {"6 points above the caret's line", {91, 660}, 660, "输入框报的位置", {{91, 654}, {1, 26}}},
      {"6 points below it", {91, 648}, 648, "输入框报的位置", {{91, 654}, {1, 26}}},
      {"within the slack: as reported", {91, 657}, 657, "输入框报的位置", {{91, 654}, {1, 29}}},
      {"first on the line above", {60, 700}, 660, "输入框报的位置", {{60, 654}, {1, 66}}},
      {"half a line off", {91, 667}, 667, "开始打这句时候选窗的位置", {{89, 654}, {1, 26}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Client client{caret, {{0, {c.first, {27, 39}}}, {3, {{171, c.lastY}, {27, 39}}}}};
    TranslationAnchor::Inputs in;
    in.text = "昨天晚上";
    in.range = imk::TextRange{0, 4};
    in.caretLocation = 4;
    in.firstRect = client.firstRect();
    in.sentenceStartRect = Rect{{89, 654}, {10, 41}};
    in.sentenceStartMatches = true;
    in.sinceLastCandidate = 1;
    in.screens = kScreens;
    const auto anchor = TranslationAnchor::compute(in);
    EXPECT_EQ(anchor.label, c.label);
    EXPECT_NEAR(anchor.rect.minX(), c.expected.minX(), 1e-9);
    EXPECT_NEAR(anchor.rect.minY(), c.expected.minY(), 1e-9);
    EXPECT_NEAR(anchor.rect.height(), c.expected.height(), 1e-9);
  }
}

TEST(TranslationAnchor, AnEstimateStopsSixHundredPointsLeftOfTheCaret) {
  TranslationAnchor::Inputs in;
  for (int i = 0; i < 80; ++i) in.text += "长";
  in.caretLocation = 80;
  const Rect caret{{900, 300}, {1, 20}};
  in.firstRect = [&](imk::TextRange) -> std::optional<Rect> { return caret; };
  in.screens = kScreens;
  const auto anchor = TranslationAnchor::compute(in);
  EXPECT_DOUBLE_EQ(anchor.rect.minX(), 300);
  EXPECT_EQ(TranslationAnchor::logLine(anchor, "gedit"),
            "整句翻译卡片位置：按字数从光标往左估 第一个字 (300,300) 光标 (900,300) 行高 20 gedit");
}

}  // namespace
}  // namespace torvik
