#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::initials;
using test::makeCloud;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using test::token;
using test::wordsOf;
using Words = std::vector<std::string>;

TEST(TokenMatcher, ListsTypedThenFuzzySpellings) {
  struct Case {
    const char* text;
    bool full;
    bool isLast;
    int64_t fuzzy;
    Words variants;
    bool allowPrefix;
  };
  const Case cases[] = {
      {"zh", false, false, 0, {"zh"}, true},
      {"zh", false, false, FuzzyOptions::zh_z, {"zh", "z"}, true},
      {"z", false, false, FuzzyOptions::zh_z, {"z", "zh"}, true},
      {"zhon", false, false, FuzzyOptions::zh_z, {"zhon", "zon"}, true},
      {"l", false, false, FuzzyOptions::n_l | FuzzyOptions::r_l, {"l", "n", "r"}, true},
      {"ni", true, false, 0, {"ni"}, false},
      {"ni", true, true, 0, {"ni"}, true},
      {"ni", true, false, FuzzyOptions::n_l, {"ni", "li"}, false},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " fuzzy " + std::to_string(c.fuzzy));
    engine->setFuzzy({c.fuzzy});
    const auto m = engine->matcher(token(c.text, 0, c.full), c.isLast);
    EXPECT_EQ(m.variants, c.variants);
    EXPECT_EQ(m.allowPrefix, c.allowPrefix);
    EXPECT_EQ(m.isFull, c.full);
  }
}

TEST(TokenMatcher, CostsEachSyllable) {
  struct Case {
    PinyinEngine::TokenMatcher matcher;
    const char* syllable;
    std::optional<int64_t> cost;
  };
  const PinyinEngine::TokenMatcher zh{{"zh"}, true, false};
  const PinyinEngine::TokenMatcher zhOrZ{{"zh", "z"}, true, false};
  const PinyinEngine::TokenMatcher ni{{"ni"}, false, true};
  const PinyinEngine::TokenMatcher niLast{{"ni"}, true, true};
  const PinyinEngine::TokenMatcher niOrLi{{"ni", "li"}, false, true};
  const Case cases[] = {
      {zh, "zhong", 1800},
      {zh, "zhang", 1800},
      {zh, "zong", std::nullopt},
      {zh, "zh", 1800},
      {zhOrZ, "zong", 3300},
      {zhOrZ, "zhong", 1800},
      {ni, "ni", 0},
      {ni, "nian", std::nullopt},
      {niLast, "nian", SearchLimits{}.predictPenalty},
      {niLast, "niu", 12000},
      {niOrLi, "li", 1500},
      {niOrLi, "n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.matcher.variants.front() + " / " + c.syllable);
    EXPECT_EQ(PinyinEngine::match(c.syllable, c.matcher), c.cost);
  }
}

TEST(AbbrHits, KeepsTheCompletionCostApartAsPrediction) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"年", {"nian"}, -3000},
                                    {"你", {"ni"}, -4000},
                                    {"牛", {"niu"}, -5000},
                                    {"好", {"hao"}, -5000}});
  ASSERT_NE(engine, nullptr);
  addUserWord(*engine, "鸟", "niao", 1);

  const std::vector<PinyinToken> ni = {token("ni", 0, true)};
  const auto& last = engine->abbrHits(ctx, engine->caches(), ni, 0, 80);
  struct Expected {
    const char* word;
    int64_t score;
    int64_t predict;
  };
  // Ordered by score less prediction; the scores themselves carry no completion cost.
  const Expected expected[] = {
      {"你", -4000, 0}, {"鸟", -9500 + 4000, 6000}, {"年", -3000, 12000}, {"牛", -5000, 12000}};
  ASSERT_EQ(last.size(), std::size(expected));
  for (size_t i = 0; i < last.size(); ++i) {
    SCOPED_TRACE(expected[i].word);
    EXPECT_EQ(last[i].word, expected[i].word);
    EXPECT_EQ(last[i].score, expected[i].score);
    EXPECT_EQ(last[i].predict, expected[i].predict);
  }
  EXPECT_TRUE(engine->caches().abbrCache.contains("ni$#80"));

  // Not the input's last token: no completions, and another cache entry.
  EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), ni, 4, 80)), (Words{"你"}));
  EXPECT_TRUE(engine->caches().abbrCache.contains("ni#80"));

  const std::vector<PinyinToken> zhg = {token("zh", 3, false), token("g", 5, false)};
  EXPECT_TRUE(engine->abbrHits(ctx, engine->caches(), zhg, 5, 80).empty());
  EXPECT_TRUE(engine->caches().abbrCache.contains("zh*'g*$#80"));
}

TEST(AbbrHits, SearchesInitialsKeysFirstTokenOutermost) {
  DecodeContext ctx;
  TempFolder folder;
  // Weights chosen so that every hit ends with the same score: the order shows the key order.
  auto engine = makeEngine(folder, {{"历年", {"li", "nian"}, 0},
                                    {"理论", {"li", "lun"}, -1500},
                                    {"奶奶", {"nai", "nai"}, -1500},
                                    {"那里", {"na", "li"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setFuzzy({FuzzyOptions::n_l});
  const auto& hits = engine->abbrHits(ctx, engine->caches(), initials("nl"), 1, 80);
  EXPECT_EQ(wordsOf(hits), (Words{"那里", "奶奶", "理论", "历年"}));
  for (const auto& hit : hits) EXPECT_EQ(hit.score, -6600) << hit.word;
}

TEST(AbbrHits, SearchesOnlyTheFirstSixteenKeys) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"甲", {"na", "na", "na", "na", "na"}, -3000},
                                    {"乙", {"na", "la", "la", "la", "la"}, -3000},
                                    {"丙", {"la", "na", "na", "na", "na"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setFuzzy({FuzzyOptions::n_l});
  // 32 combinations of n and l; the sixteen searched all begin with n.
  EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), initials("nnnnn"), 4, 80)),
            (Words{"甲", "乙"}));
}

TEST(AbbrHits, AcceptsAtMostOverscanTimesLimitPerKey) {
  DecodeContext ctx;
  TempFolder folder;
  // The index lists 年 first (heavier); sorted by score less prediction 你 comes first.
  auto engine = makeEngine(folder, {{"年", {"nian"}, -1000}, {"你", {"ni"}, -2000}});
  ASSERT_NE(engine, nullptr);
  const std::vector<PinyinToken> ni = {token("ni", 0, true)};
  engine->tuning().abbrOverscan = 1;
  EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), ni, 0, 1)), (Words{"年"}));
  engine->clearCache();
  engine->tuning().abbrOverscan = 2;
  EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), ni, 0, 1)), (Words{"你"}));
}

TEST(AbbrHits, MergesSourcesOnceAndSkipsExcludedWords) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"嗨哟", {"hai", "you"}, -1000},
                                    {"还有", {"hai", "you"}, -2000},
                                    {"还由", {"hai", "you"}, -3000},
                                    {"好用", {"hao", "yong"}, -6000}});
  ASSERT_NE(engine, nullptr);
  engine->setCloud(makeCloud({{"还有", {"hai", "you"}, -3000, false},
                              {"海鸥", {"hai", "ou"}, -3000, false},  // other initials
                              {"黑夜", {"hei", "ye"}, -5000, false}}));
  addUserWord(*engine, "好用", "hao yong", 1);
  addUserWord(*engine, "好友", "hao you", 5, 0, true);
  addUserWord(*engine, "花园", "hua yuan", 1);
  const auto& hits = engine->abbrHits(ctx, engine->caches(), initials("hy"), 1, 80);
  EXPECT_EQ(wordsOf(hits), (Words{"还有", "黑夜", "花园", "好用"}));
  EXPECT_EQ(hits[0].score, -2000 - 3600);
  EXPECT_EQ(hits[2].score, -9500 - 3600 + 4000);
}

TEST(AbbrHits, AreTheSameWhetherTheirStringsAreBuiltBeforeOrAfterTheCut) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"还有", {"hai", "you"}, -2000},
                                    {"好用", {"hao", "yong"}, -6000},
                                    {"黄油", {"huang", "you"}, -4000},
                                    {"海洋", {"hai", "yang"}, -2500}});
  ASSERT_NE(engine, nullptr);
  engine->setCloud(
      makeCloud({{"还有", {"hai", "you"}, -3000, false}, {"黑夜", {"hei", "ye"}, -5000, false}}));
  const auto hy = initials("hy");
  for (const bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blend" : "no blend");
    engine->clearCache();
    if (blend)
      test::setModel(*engine, &ConversionModels::bigram, makeUnigrams(folder, {{"好用", -1000}}));
    // No user words: the lexicon's hits wait for their strings until the cut.
    DecodeContext ctx;
    const std::vector<PinyinEngine::Hit> late = engine->abbrHits(ctx, engine->caches(), hy, 1, 3);
    EXPECT_EQ(std::ranges::count(wordsOf(late), "还有"), 1);
    EXPECT_EQ(late.size(), 3U);
    // A user word that brings no bonus and has other initials: the hits are built at once.
    engine->clearCache();
    addUserWord(*engine, "你", "ni", 1);
    EXPECT_EQ(engine->abbrHits(ctx, engine->caches(), hy, 1, 3), late);
    engine->user().removeAll();
  }
}

// Only records whose codes start with the letters typed before the first syllable that may be
// longer are read; records of the same initials on either side of that run, and fuzzy spellings
// that lead elsewhere, show whether the run is cut where the matching is.
TEST(AbbrHits, PassOverOnlyRecordsOutsideTheTypedLetters) {
  struct Case {
    const char* label;
    std::vector<PinyinToken> tokens;
    int64_t fuzzy;
    Words words;
  };
  const Case cases[] = {
      {"whole then partial",
       {token("zhong", 0, true), token("g", 5, false)},
       0,
       {"中国", "重工", "中古"}},
      {"partial first",
       {token("zh", 0, false), token("g", 2, false)},
       0,
       {"中国", "找过", "追古", "重工", "中古"}},
      {"whole syllables", {token("zhong", 0, true), token("guo", 5, true)}, 0, {"中国"}},
      {"partial inside",
       {token("zh", 0, false), token("guo", 2, true), token("r", 5, false)},
       0,
       {"中国人"}},
      {"fuzzy first",
       {token("zhong", 0, true), token("g", 5, false)},
       FuzzyOptions::zh_z,
       {"中国", "重工", "中古", "总共"}},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"中国", {"zhong", "guo"}, -1000},
                                    {"找过", {"zhao", "guo"}, -1500},
                                    {"追古", {"zhui", "gu"}, -1500},
                                    {"重工", {"zhong", "gong"}, -2000},
                                    {"总共", {"zong", "gong"}, -2500},
                                    {"中古", {"zhong", "gu"}, -3000},
                                    {"中国人", {"zhong", "guo", "ren"}, -3000},
                                    {"众人", {"zhong", "ren"}, -1000}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine->clearCache();
    engine->setFuzzy({c.fuzzy});
    DecodeContext ctx;
    EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), c.tokens, c.tokens.back().start, 80)),
              c.words);
  }
}

TEST(AbbrHits, OrdersByCorpusBlendWhenTheWordTableIsLoaded) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -3000},
                                    {"拟好", {"ni", "hao"}, -5000},
                                    {"内涵", {"nei", "han"}, -4000}});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(wordsOf(engine->abbrHits(ctx, engine->caches(), initials("nh"), 1, 80)),
            (Words{"你好", "内涵", "拟好"}));

  engine->clearCache();
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"拟好", -1000}, {"你好", -9000}}));
  engine->tuning().oovPenalty = 10000;
  // 拟好 0.8 × -1000 + 0.2 × -8600; 你好 0.8 × -9000 + 0.2 × -6600; 内涵 -7600 - 10000.
  const auto& hits = engine->abbrHits(ctx, engine->caches(), initials("nh"), 1, 80);
  EXPECT_EQ(wordsOf(hits), (Words{"拟好", "你好", "内涵"}));
  EXPECT_EQ(hits.front().score, -8600);
}

}  // namespace
}  // namespace torvik
