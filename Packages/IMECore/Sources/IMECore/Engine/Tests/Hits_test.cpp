#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "IMECore/Cloud/BuiltinCloudFloor.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeCloud;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using test::wordsOf;
using Words = std::vector<std::string>;
using Syllables = std::vector<std::string>;

TEST(ExactHits, MergesTheThreeSourcesOnceAndOrdersByScore) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(
      folder,
      {{"你好", {"ni", "hao"}, -6000}, {"拟好", {"ni", "hao"}, -9000}, {"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setCloud(makeCloud({{"你好", {"ni", "hao"}, -3000, false},  // the lexicon's weight wins
                              {"逆号", {"ni", "hao"}, -6000, false},  // ties keep source order
                              {"妮好", {"ni", "hao"}, -7000, false}}));
  addUserWord(*engine, "你好", "ni hao", 1);  // already a lexicon hit
  addUserWord(*engine, "泥豪", "ni hao", 1);
  addUserWord(*engine, "尼好", "ni hao", 5, 0, true);  // tentative: never a hit
  addUserWord(*engine, "一二三四五", "ni hao", 1);
  addUserWord(*engine, "一二三四六", "ni hao", 2);

  const auto hits = engine->exactHits(ctx, engine->caches(), "nihao", 160);
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"一二三四六", -9500 + 7000},         // user only, used twice: no length penalty
      {"泥豪", -9500 + 4000},               // user only, used once
      {"你好", -6000},                      // lexicon
      {"逆号", -6000},                      // cloud, after the lexicon on a tie
      {"妮好", -7000},                      // cloud
      {"拟好", -9000},                      // lexicon
      {"一二三四五", -9500 - 5000 + 4000},  // user only, long and used once
  };
  ASSERT_EQ(hits.size(), expected.size());
  for (size_t i = 0; i < hits.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(hits[i].word, expected[i].first);
    EXPECT_EQ(hits[i].score, expected[i].second);
    EXPECT_EQ(hits[i].syllables, (Syllables{"ni", "hao"}));
    EXPECT_EQ(hits[i].predict, 0);
    EXPECT_EQ(hits[i].subAt, -1);
  }
  EXPECT_TRUE(engine->caches().exactCache.contains("nihao#160"));
}

TEST(ExactHits, LimitBoundsOnlyTheLexiconAndIsPartOfTheCacheKey) {
  DecodeContext ctx;
  TempFolder folder;
  std::vector<LexEntry> entries;
  Words expected;
  for (int i = 0; i < 20; ++i) {
    std::string word;
    text::appendUtf8(word, U'\u4e00' + static_cast<char32_t>(i));
    entries.push_back({word, {"shi"}, -3000 - i});  // stored heaviest first
    if (i < 12) expected.push_back(word);
  }
  auto engine = makeEngine(folder, entries);
  ASSERT_NE(engine, nullptr);
  engine->setCloud(makeCloud({{"十", {"shi"}, -20000, false}}));
  addUserWord(*engine, "是是", "shi", 3);  // two characters, no lexicon weight: -9500 + 10000

  auto few = engine->exactHits(ctx, engine->caches(), "shi", 12);
  Words fewWords = wordsOf(few);
  Words want = {"是是"};
  want.insert(want.end(), expected.begin(), expected.end());
  want.push_back("十");
  EXPECT_EQ(fewWords, want);
  EXPECT_EQ(engine->exactHits(ctx, engine->caches(), "shi", 160).size(), 22u);
  EXPECT_TRUE(engine->caches().exactCache.contains("shi#12"));
  EXPECT_TRUE(engine->caches().exactCache.contains("shi#160"));

  // An unknown code is cached like any other, and a cached list is returned as stored.
  EXPECT_TRUE(engine->exactHits(ctx, engine->caches(), "xyz", 12).empty());
  EXPECT_TRUE(engine->caches().exactCache.contains("xyz#12"));
  engine->caches().exactCache["xyz#12"].push_back(
      PinyinEngine::Hit{.word = "缓存", .syllables = {}});
  EXPECT_EQ(wordsOf(engine->exactHits(ctx, engine->caches(), "xyz", 12)), (Words{"缓存"}));
}

TEST(ExactHits, NeverReturnsTheTwoRareHaiyouWords) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"嗨哟", {"hai", "you"}, -1000},
                                    {"还有", {"hai", "you"}, -2000},
                                    {"还由", {"hai", "you"}, -3000},
                                    {"嗨哟", {"hai", "yo"}, -4000}});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(wordsOf(engine->exactHits(ctx, engine->caches(), "haiyou", 160)), (Words{"还有"}));
  EXPECT_EQ(wordsOf(engine->exactHits(ctx, engine->caches(), "haiyo", 160)), (Words{"嗨哟"}));
}

TEST(UserBonus, NeedsTwoUsesAndScalesForModeAndSingleCharacters) {
  DecodeContext ctx;
  struct Case {
    const char* word;
    Syllables syllables;
    bool t9;
    int64_t expected;
  };
  const Case cases[] = {
      {"你好", {"ni", "hao"}, false, 10000},   // 1000 + 3000 × 3
      {"你", {"ni"}, false, 3000},             // 3/10 for one character
      {"你好", {"ni", "hao"}, true, 1000},     // × 0.1 in nine-key mode
      {"你", {"ni"}, true, 300},               // nine-key scaling first, then 3/10
      {"好久", {"hao", "jiu"}, false, 16000},  // the count counts up to five
      {"一次", {"yi", "ci"}, false, 0},        // used once
      {"你好", {"ni", "hǎo"}, false, 0},       // another reading
      {"陌生", {"mo", "sheng"}, false, 0},     // unknown
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  addUserWord(*engine, "你好", "ni hao", 3);
  addUserWord(*engine, "你", "ni", 3);
  addUserWord(*engine, "好久", "hao jiu", 9);
  addUserWord(*engine, "一次", "yi ci", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.t9 ? " t9" : ""));
    ctx.setLayout(c.t9 ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    EXPECT_EQ(engine->userBonus(ctx, c.word, c.syllables), c.expected);
  }
}

TEST(UserBaseWeight, PrefersKnownWeightsThenChargesLongOnceUsedWords) {
  struct Case {
    const char* word;
    int64_t count;
    const char* code;
    int64_t expected;
  };
  const Case cases[] = {
      {"你好", 0, "nihao", -6000},     // lexicon weight under the code
      {"你好", 0, "nihaoa", -9500},    // not under that code
      {"云词", 0, "yunci", -7777},     // cloud weight
      {"一二三四五", 1, "x", -14500},  // two characters beyond the third
      {"一二三四", 0, "x", -12000},    // one beyond
      {"一二三", 1, "x", -9500},       // none beyond
      {"一二三四五", 2, "x", -9500},   // used twice
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -6000}});
  ASSERT_NE(engine, nullptr);
  engine->setCloud(makeCloud({{"云词", {"yun", "ci"}, -7777, false}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.code);
    EXPECT_EQ(engine->decoder().userBaseWeight(c.word, c.count, c.code), c.expected);
  }
}

TEST(BuiltinWeight, LooksNoFurtherThanTwoThousandEntries) {
  TempFolder folder;
  std::vector<LexEntry> entries;
  auto wordAt = [](int i) {
    std::string word;
    text::appendUtf8(word, U'\u4e00' + static_cast<char32_t>(i));
    return word;
  };
  // Equal weights keep input order, so word i stands at range position i.
  for (int i = 0; i <= 2000; ++i) entries.push_back({wordAt(i), {"shi"}, -5000});
  auto engine = makeEngine(folder, entries);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->builtinWeight(wordAt(0), "shi"), -5000);
  EXPECT_EQ(engine->builtinWeight(wordAt(1999), "shi"), -5000);
  EXPECT_EQ(engine->builtinWeight(wordAt(2000), "shi"), std::nullopt);
  EXPECT_EQ(engine->builtinWeight(wordAt(0), "sh"), std::nullopt);
  EXPECT_TRUE(engine->hasBuiltinWord(wordAt(2000)));
  EXPECT_FALSE(engine->hasBuiltinWord("无"));
  EXPECT_TRUE(engine->hasBuiltinReading(wordAt(5), Syllables{"shi"}));
  EXPECT_FALSE(engine->hasBuiltinReading(wordAt(5), Syllables{"si"}));
}

TEST(CorpusUnigram, AppliesCloudAndFloorWeightsByReading) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"已知", {"yi", "zhi"}, -6000}});
  ASSERT_NE(engine, nullptr);
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"已知", -5000}, {"上限", -5000}, {"提升", -5000}}));
  ASSERT_NE(engine->models()->bigram, nullptr);
  engine->setCloud(makeCloud({{"已知", {"yi", "zhi"}, -4000, false},
                              {"未知", {"wei", "zhi"}, -4500, false},
                              {"仅云", {"jin", "yun"}, -4200, false}}));
  test::setModel(*engine, &ConversionModels::builtinCloudFloor,
                 std::make_shared<const BuiltinCloudFloor>("上限\tshangxian\t-3000\tcap\n"
                                                           "上限\tshangxia\t-9000\tcap\n"
                                                           "提升\ttisheng\t-8000\tboost\n"
                                                           "提升\ttishen\t-3000\tboost\n"
                                                           "仅底\tjindi\t-3500\n"));

  struct Case {
    const char* word;
    Syllables syllables;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"已知", {}, -5000},              // no reading: the plain weight
      {"已知", {"yi", "zhi"}, -4000},   // known reading: the cloud can only raise
      {"未知", {"wei", "zhi"}, -4500},  // no plain weight: the cloud weight
      {"仅云", {"jin", "yun"}, -4200},
      {"上限", {"shang", "xian"}, -5000},  // cap: the smaller of floor and model unigram
      {"上限", {"shang", "xia"}, -9000},
      {"提升", {"ti", "sheng"}, -5000},  // boost never lowers
      {"提升", {"ti", "shen"}, -3000},
      {"仅底", {"jin", "di"}, -3500},  // floor alone, no plain weight
      {"无", {"wu"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(engine->corpusUnigram(c.word, c.syllables, std::nullopt), c.expected);
  }

  // An unknown reading can only be lowered by the cloud.
  engine->setCloud(makeCloud(
      {{"上限", {"shang", "xiang"}, -3000, false}, {"上限", {"shang", "xiao"}, -8000, false}}));
  EXPECT_EQ(engine->corpusUnigram("上限", Syllables{"shang", "xiang"}, std::nullopt), -5000);
  EXPECT_EQ(engine->corpusUnigram("上限", Syllables{"shang", "xiao"}, std::nullopt), -8000);

  // A floor table or word table put in place after an answer was given is read afresh.
  EXPECT_EQ(engine->corpusUnigram("上限", Syllables{"shang", "xia"}, std::nullopt), -9000);
  test::setModelKeepingCaches(
      *engine, &ConversionModels::builtinCloudFloor,
      std::make_shared<const BuiltinCloudFloor>("上限\tshangxia\t-7000\tcap\n"));
  EXPECT_EQ(engine->corpusUnigram("上限", Syllables{"shang", "xia"}, std::nullopt), -7000);
  test::setModelKeepingCaches(*engine, &ConversionModels::bigram,
                              makeUnigrams(folder, {{"上限", -7500}}));
  EXPECT_EQ(engine->corpusUnigram("上限", Syllables{"shang", "xia"}, std::nullopt), -7500);
}

TEST(CorpusUnigram, PlainWeightFallsBackToCloudAndFloorAndFloorsBrands) {
  struct Case {
    const char* word;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"外卖", -4000},  // a brand itself: max(U, U - 1500)
      {"淘宝", -5500},  // brand without a unigram: the brand floor, not the cloud weight
      {"美团", -3000},  // brand above the floor keeps its unigram
      {"两者", -4000},  // cloud -5000, floor -4000: the larger
      {"仅云", -5000},  // cloud only
      {"无", std::nullopt},
  };
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->corpusUnigram("外卖", std::nullopt), std::nullopt);  // no word table
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"外卖", -4000}, {"美团", -3000}}));
  engine->setCloud(makeCloud({{"淘宝", {"tao", "bao"}, -3000, false},
                              {"两者", {"liang", "zhe"}, -5000, false},
                              {"仅云", {"jin", "yun"}, -5000, false}}));
  test::setModel(*engine, &ConversionModels::builtinCloudFloor,
                 std::make_shared<const BuiltinCloudFloor>("两者\tliangzhe\t-4000\n"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(engine->corpusUnigram(c.word, std::nullopt), c.expected);
  }
  EXPECT_EQ(engine->hotFloor(), -5500);
  EXPECT_EQ(engine->corpusUnigram("仅云", Syllables{}, std::nullopt), -5000);
  // The floor comes from the word table in place, also when one replaces another under the
  // caches it was remembered in.
  test::setModelKeepingCaches(*engine, &ConversionModels::bigram,
                              makeUnigrams(folder, {{"外卖", -2000}}));
  EXPECT_EQ(engine->hotFloor(), -3500);
  EXPECT_EQ(engine->corpusUnigram("淘宝", std::nullopt), -3500);
}

TEST(WordTables, HoldTheListedEntries) {
  EXPECT_EQ(PinyinEngine::functionChars().size(), 36u);
  EXPECT_TRUE(PinyinEngine::functionChars().contains("吧"));
  EXPECT_EQ(PinyinEngine::hotBrands().size(), 95u);
  EXPECT_EQ(PinyinEngine::hotWords().size(), 15u);
  EXPECT_EQ(PinyinEngine::hotWords().at("nbcs"), (Words{"nobody cares"}));
}

TEST(TruncatedInt, CutsTowardZeroAndSaturates) {
  struct Case {
    double value;
    int64_t expected;
  };
  const Case cases[] = {
      {1599.9999999999998, 1599},
      {-2.7, -2},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::min()},
      {1e300, std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PinyinEngine::truncatedInt(c.value), c.expected);
  }
}

}  // namespace
}  // namespace torvik
