#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using Syllables = std::vector<std::string>;

TEST(ReadingLogShare, IsTheLogShareOfTheReadingAmongTheWordsEntries) {
  struct Case {
    const char* word;
    const char* syllable;
    int64_t expected;
  };
  const Case cases[] = {
      {"好", "hao", -693},  // two equal readings: 1000 × ln ½, cut toward zero
      {"好", "hou", -693},    {"你", "ni", 0},  // the only entry
      {"好", "xyz", 0},                         // a reading the word does not have
      {"无", "wu", 0},                          // unknown word
      {"长", "chang", -313},  // the heavier of two readings still has less than all
      {"长", "zhang", -1313},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"好", {"hao"}, -3000},
                                    {"好", {"hou"}, -3000},
                                    {"你", {"ni"}, -3000},
                                    {"长", {"chang"}, -3000},
                                    {"长", {"zhang"}, -4000}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + c.syllable);
    EXPECT_EQ(engine->readingLogShare(engine->caches(), c.word, c.syllable), c.expected);
    EXPECT_EQ(engine->caches().shareCache.at(std::string(c.word) + "|" + c.syllable), c.expected);
  }
}

TEST(ReadingLogShare, EmptiesAFullCacheBeforeStoring) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (size_t i = 0; i <= EngineCaches::kShareCacheLimit; ++i) {
    engine->caches().shareCache.emplace("w" + std::to_string(i), -1);
  }
  EXPECT_EQ(engine->readingLogShare(engine->caches(), "你", "ni"), 0);
  EXPECT_EQ(engine->caches().shareCache.size(), 1u);

  // At the limit itself nothing is dropped.
  engine->caches().shareCache.clear();
  for (size_t i = 0; i + 1 < EngineCaches::kShareCacheLimit; ++i) {
    engine->caches().shareCache.emplace("w" + std::to_string(i), -1);
  }
  EXPECT_EQ(engine->readingLogShare(engine->caches(), "你", "ni"), 0);
  EXPECT_EQ(engine->caches().shareCache.size(), EngineCaches::kShareCacheLimit);
}

TEST(RankScore, MixesCorpusWeightWithEdgeScoreAndUserBonus) {
  DecodeContext ctx;
  struct Case {
    const char* name;
    Edge edge;
    bool t9 = false;
    std::optional<double> t9WordMix = std::nullopt;
    bool context = false;
    double wordRankMix = 0.8;
    std::optional<int64_t> t9OovPenalty = 4000;
    int64_t expected = 0;
  };
  auto edge = [](std::string word, Syllables syllables, int64_t score, int64_t penalty = 0,
                 int64_t lateCost = 0) {
    return Edge{.start = 0,
                .end = 1,
                .word = std::move(word),
                .syllables = std::move(syllables),
                .score = score,
                .predicted = false,
                .penalty = penalty,
                .lateCost = lateCost,
                .sideOnly = false};
  };
  const Case cases[] = {
      // 10000 + 0.8 × -5000 + 0.2 × (-6000 - 10000)
      {.name = "word", .edge = edge("你好", {"ni", "hao"}, -6000), .expected = 2800},
      // A typo edge keeps none of its bonus but still has it taken off the edge side.
      {.name = "typo", .edge = edge("你好", {"ni", "hao"}, -6000, 1), .expected = -7200},
      {.name = "late", .edge = edge("你好", {"ni", "hao"}, -6000, 0, 500), .expected = 2300},
      // 3000 + 0.8 × (-693 - 4000) + 0.2 × (-3000 - 3000)
      {.name = "single", .edge = edge("好", {"hao"}, -3000), .expected = -1954},
      {.name = "single after context",
       .edge = edge("好", {"hao"}, -3000),
       .context = true,
       .expected = -4054},
      {.name = "unknown word", .edge = edge("未知", {"wei", "zhi"}, -6000), .expected = -9000},
      {.name = "unknown single", .edge = edge("未", {"wei"}, -6000), .expected = -6000},
      {.name = "corpus side off",
       .edge = edge("未知", {"wei", "zhi"}, -6000),
       .wordRankMix = 0,
       .expected = -6000},
      {.name = "nine-key word, no word mix",
       .edge = edge("你好", {"ni", "hao"}, -6000),
       .t9 = true,
       .expected = -4400},
      {.name = "nine-key word mix",
       .edge = edge("你好", {"ni", "hao"}, -6000),
       .t9 = true,
       .t9WordMix = 0.5,
       .expected = -5000},
      {.name = "nine-key single ignores the word mix",
       .edge = edge("好", {"hao"}, -3000),
       .t9 = true,
       .t9WordMix = 0.5,
       .expected = -4114},
      {.name = "nine-key unknown word",
       .edge = edge("未知", {"wei", "zhi"}, -6000),
       .t9 = true,
       .expected = -10000},
      {.name = "nine-key unknown word, plain cost",
       .edge = edge("未知", {"wei", "zhi"}, -6000),
       .t9 = true,
       .t9OovPenalty = std::nullopt,
       .expected = -9000},
  };
  TempFolder folder;
  auto engine = makeEngine(
      folder, {{"好", {"hao"}, -3000}, {"好", {"hou"}, -3000}, {"你好", {"ni", "hao"}, -6000}});
  ASSERT_NE(engine, nullptr);
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"好", -4000}, {"你好", -5000}}));
  addUserWord(*engine, "你好", "ni hao", 3);
  addUserWord(*engine, "好", "hao", 3);
  engine->tuning().oovPenalty = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    engine->tuning().t9WordMix = c.t9WordMix;
    engine->setContextWindow(
        c.context ? std::vector<std::string>{"我"} : std::vector<std::string>{},
        engine->contextLastWord());
    engine->tuning().wordRankMix = c.wordRankMix;
    engine->tuning().t9OovPenalty = c.t9OovPenalty;
    EXPECT_EQ(engine->rankScore(ctx, engine->caches(), c.edge), c.expected);
  }

  // Without a word table the rank is the edge score less its costs.
  test::setModel(*engine, &ConversionModels::bigram, nullptr);
  ctx.setLayout(false ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
  engine->tuning().wordRankMix = 0.8;
  EXPECT_EQ(engine->rankScore(ctx, engine->caches(), edge("未知", {"wei", "zhi"}, -6000, 100, 50)),
            -6150);
}

}  // namespace
}  // namespace torvik
