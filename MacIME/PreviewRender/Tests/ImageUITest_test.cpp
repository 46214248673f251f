#include "MacIME/PreviewRender/ImageUITest.h"

#include <gtest/gtest.h>

#include "MacIME/ScreenshotTranslate/Tests/TwoBlocks.h"

namespace torvik {
namespace {

using ImageUITest::PickWord;
using shottest::twoBlocks;

TEST(ImageUITestPick, AClickAtAWordsCentreLandsOnItAndADragReportsTheUnionOnce) {
  const ImageTranslateModel model = twoBlocks();
  const auto& w = model.words;
  struct Case {
    std::string name;
    QPointF from, to;
    std::vector<QRectF> highlight;
    int calls;
    QRectF unionRect;
  };
  const std::vector<Case> cases = {
      {"a click at a word's centre",
       ImageUITest::center(w[3]),
       ImageUITest::center(w[3]),
       {w[3].rect},
       1,
       w[3].rect},
      {"a drag over three words of a block",
       ImageUITest::center(w[2]),
       ImageUITest::center(w[4]),
       {w[2].rect, w[3].rect, w[4].rect},
       1,
       QRectF(10, 40, 130, 12)},
      {"a drag over two lines",
       ImageUITest::center(w[4]),
       ImageUITest::center(w[6]),
       {w[4].rect, w[5].rect, w[6].rect},
       1,
       QRectF(10, 40, 130, 28)},
      // Without the bar's offset the point would fall on the word above.
      {"a click on empty space", QPointF(300, 100), QPointF(300, 100), {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QRectF> highlight{QRectF(1, 1, 1, 1)};  // an earlier pick's
    int calls = 0;
    QRectF unionRect;
    std::vector<PickWord> picked;
    ImageUITest::pick(
        model, c.from, c.to, kImageBarHeight, [&](std::vector<QRectF> r) { highlight = r; },
        [&](const std::vector<PickWord>& words, QRectF rect) {
          ++calls;
          picked = words;
          unionRect = rect;
        });
    EXPECT_EQ(highlight, c.highlight);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(picked.size(), c.highlight.size());
    if (c.calls > 0) {
      EXPECT_EQ(unionRect, c.unionRect);
    }
  }
}

TEST(ImageUITestRunStart, FindsTheFirstRunOfWordsInOneBlockStartingWithALongEnoughWord) {
  const auto words = twoBlocks().words;
  std::vector<PickWord> shortFirst = {{"a", QRectF(), 0, 0},    {"is", QRectF(), 0, 1},
                                      {"one", QRectF(), 0, 2},  {"two", QRectF(), 0, 3},
                                      {"três", QRectF(), 0, 4}, {"four", QRectF(), 0, 5}};
  struct Case {
    std::string name;
    std::vector<PickWord> words;
    size_t k;
    std::optional<size_t> start;
  };
  const std::vector<Case> cases = {
      // "settings" starts a run of 3 that ends in the next block; "Your" starts the first one.
      {"the first run inside one block", words, 3, 2},
      {"a run as long as a block", words, 5, 2},
      {"longer than every block", words, 8, std::nullopt},
      {"words too short to start a run", shortFirst, 2, 2},
      // "où" is two characters in three bytes: a byte count would accept it.
      {"characters, not bytes", {{"is", QRectF(), 0, 0}, {"où", QRectF(), 0, 1}}, 1, std::nullopt},
      {"no words", {}, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageUITest::runStart(c.words, c.k), c.start);
  }
}

TEST(ImageUITestReport, SaysWhatThePopupShowsAndHowManyWordsAreLit) {
  using Word = ImageWordModel::Word;
  using Translation = ImageWordModel::Translation;
  struct Case {
    std::string name;
    ImageWordModel::Content content;
    std::string first;
  };
  const std::vector<Case> cases = {
      {"a word being looked up", Word{"feature", std::nullopt, false},
       "点 → 查词「feature」：还在查"},
      {"a failed look-up", Word{"feature", std::nullopt, true}, "点 → 查词「feature」：失败"},
      {"a word's entry", Word{"feature", WordLookup::Entry{"/ˈfiː.tʃər/", "n. 特点", ""}, false},
       "点 → 查词「feature」：/ˈfiː.tʃər/ n. 特点"},
      {"a phrase being translated", Translation{"a b c d e", std::nullopt, false},
       "点 → 翻译「a b c d e」：还在翻"},
      {"a failed translation", Translation{"a b c d e", std::nullopt, true},
       "点 → 翻译「a b c d e」：失败"},
      {"a translation", Translation{"a b c d e", "甲乙", false}, "点 → 翻译「a b c d e」：甲乙"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageUITest::report("点", c.content, 3, true),
              (std::vector<std::string>{c.first, "  高亮 3 个词，小卡显示：true"}));
  }
  EXPECT_EQ(ImageUITest::report("点", Word{"x", std::nullopt, false}, 0, false).back(),
            "  高亮 0 个词，小卡显示：false");
}

}  // namespace
}  // namespace torvik
