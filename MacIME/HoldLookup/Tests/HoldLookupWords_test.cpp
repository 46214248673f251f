#include "MacIME/HoldLookup/HoldLookupWords.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

using platform::Point;
using platform::Rect;

// Two blocks: "one two three" on a row at y 10 (block 0) and "four five" at y 60 (block 1).
HoldLookupWords sample() {
  HoldLookupWords store;
  const auto add = [&store](std::string text, Rect rect, int64_t block) {
    store.words.push_back({std::move(text), rect, block, static_cast<int64_t>(store.words.size())});
  };
  add("one", {{10, 10}, {30, 14}}, 0);
  add("two", {{50, 10}, {30, 14}}, 0);
  add("three", {{90, 10}, {40, 14}}, 0);
  add("four", {{10, 60}, {35, 14}}, 1);
  add("five", {{55, 60}, {35, 14}}, 1);
  return store;
}

std::vector<std::string> texts(const std::vector<PickWord>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.text);
  return out;
}

TEST(HoldLookupWords, ClicksAndDragsPickWithinOneBlock) {
  struct Case {
    const char* label;
    Point from, to;
    std::vector<std::string> picked;
  };
  const Case cases[] = {
      {"click on a word", {20, 15}, {22, 16}, {"one"}},
      {"click 3 points outside a word", {87, 15}, {87, 15}, {"three"}},
      {"click 4 points outside", {20, 28}, {20, 28}, {}},
      {"click on empty space", {200, 200}, {201, 200}, {}},
      {"drag over a row", {20, 15}, {100, 15}, {"one", "two", "three"}},
      {"drag backwards", {100, 15}, {20, 15}, {"one", "two", "three"}},
      {"drag into a second block stays in the first", {60, 15}, {70, 65}, {"two", "three"}},
      {"drag from empty space takes the first word met", {5, 5}, {60, 20}, {"one", "two"}},
      {"drag over nothing", {200, 200}, {300, 300}, {}},
  };
  const HoldLookupWords store = sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(texts(store.select(c.from, c.to)), c.picked);
  }
}

ImageTranslate::Block block(std::vector<ImageTranslate::Word> words, std::string text) {
  ImageTranslate::Line line{.text = text, .rect = {}, .words = std::move(words)};
  return {.lines = {line}, .text = std::move(text)};
}

TEST(HoldLookupWords, MergingOrdersByLeftEdgeDropsCutWordsAndDuplicates) {
  // A 200 by 100 point area in the middle of a 1000 by 800 screen, captured at two pixels per
  // point; every edge of the area is an inner edge.
  const MergeArea area{.imageSize = {400, 200},
                       .region = {{400, 300}, {200, 100}},
                       .screen = {{0, 0}, {1000, 800}},
                       .window = {{0, 0}, {1000, 800}}};
  HoldLookupWords store;
  int64_t next = 0;
  const std::vector<ImageTranslate::Block> blocks = {
      block({{"world", {{120, 100}, {60, 20}}},
             {"hello", {{20, 100}, {60, 20}}},
             {"cut", {{2, 40}, {30, 20}}},      // touches the area's left edge
             {"top", {{200, 178}, {30, 20}}}},  // touches its top edge
            "hello world")};
  EXPECT_EQ(mergeBlocks(store, next, blocks, area), 2);
  ASSERT_EQ(store.words.size(), 2u);
  EXPECT_EQ(store.words[0].text, "hello");
  EXPECT_EQ(store.words[1].text, "world");
  EXPECT_EQ(store.words[1].order, 1);
  // Pixel (20, 100) of the picture is screen (410, 350), 30 by 10 points; view y = 800 - 360.
  EXPECT_EQ(store.words[0].rect, (Rect{{410, 440}, {30, 10}}));

  // The same blocks again: no word twice, but new block ids and sentences.
  EXPECT_EQ(mergeBlocks(store, next, blocks, area), 0);
  EXPECT_EQ(store.words.size(), 2u);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(store.sentences.at(1), "hello world");

  // At the screen's own edge the cut word is kept.
  MergeArea atEdge = area;
  atEdge.region = {{0, 300}, {200, 100}};
  HoldLookupWords edge;
  int64_t edgeNext = 0;
  EXPECT_EQ(mergeBlocks(edge, edgeNext, blocks, atEdge), 3);
  EXPECT_EQ(edge.words[0].text, "cut");
}

}  // namespace
}  // namespace torvik
