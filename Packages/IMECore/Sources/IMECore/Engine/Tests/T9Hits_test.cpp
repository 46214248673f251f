#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::lettersOf;
using test::makeCloud;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using test::wordsOf;
using Words = std::vector<std::string>;

class T9HitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"你好", {"ni", "hao"}, -5000},
                                   {"拟好", {"ni", "hao"}, -9000},
                                   {"米好", {"mi", "hao"}, -8000},
                                   {"你", {"ni"}, -3000},
                                   {"里", {"li"}, -3000},
                                   {"你好啊", {"ni", "hao", "a"}, -7000},
                                   {"你好吗", {"ni", "hao", "ma"}, -6000},
                                   {"你好妈妈", {"ni", "hao", "ma", "ma"}, -6500},
                                   {"你好时光", {"ni", "hao", "shi", "ge"}, -6600},
                                   {"你好诗家", {"ni", "hao", "shi", "jia"}, -6700},
                                   {"还有", {"hai", "you"}, -3000},
                                   {"嗨哟", {"hai", "you"}, -2000},
                                   {"还由", {"hai", "you"}, -2500},
                                   {"孩友", {"hai", "you"}, -4000},
                                   {"西安", {"xi", "an"}, -6000},
                                   {"先", {"xian"}, -3500}});
    ASSERT_NE(engine_, nullptr);
  }

  std::vector<PinyinEngine::Hit> hits(std::string_view units, bool prefix, int64_t limit = 12,
                                      const std::set<int64_t>& forced = {}, int64_t start = 0,
                                      std::optional<int64_t> end = std::nullopt) {
    const auto u = lettersOf(units);
    return engine_->nineKey().t9Hits(ctx, u, start, end.value_or(std::ssize(u)), forced, limit,
                                     prefix);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
};

TEST_F(T9HitsTest, ExactModeFindsWordsOfTheSpanKeyStringBestFirst) {
  const auto found = hits("64426", false);
  EXPECT_EQ(wordsOf(found), (Words{"你好", "米好", "拟好"}));
  for (const auto& hit : found) {
    EXPECT_EQ(hit.predict, 0);
    EXPECT_FALSE(hit.edit);
    EXPECT_EQ(hit.subAt, -1);
  }
  EXPECT_EQ(found.front().syllables, (Words{"ni", "hao"}));
  EXPECT_EQ(found.front().score, -5000);
}

TEST_F(T9HitsTest, CachesUnderTheUnitsModeLimitAndInnerForcedOffsets) {
  struct Case {
    std::string name;
    std::string units;
    int64_t start;
    int64_t end;
    std::set<int64_t> forced;
    int64_t limit;
    bool prefix;
    std::string key;
  };
  const Case cases[] = {
      {"exact", "64426", 0, 5, {}, 12, false, "t9|64426|false|12|[]"},
      {"prediction", "64426", 0, 5, {}, 12, true, "t9|64426|true|12|[]"},
      {"other limit", "64426", 0, 5, {}, 40, false, "t9|64426|false|40|[]"},
      {"letters kept", "n4426", 0, 5, {}, 12, false, "t9|n4426|false|12|[]"},
      {"inner boundaries as offsets",
       "6442664426",
       5,
       10,
       {5, 7, 8, 10},
       12,
       false,
       "t9|64426|false|12|[2, 3]"},
      {"outer boundaries ignored",
       "6442664426",
       0,
       5,
       {0, 5, 7},
       12,
       false,
       "t9|64426|false|12|[]"},
      {"predictions after the first unit apart",
       "264426",
       1,
       6,
       {},
       12,
       true,
       "t9|64426|true|12|[]|mid"},
      {"exact words after the first unit shared",
       "264426",
       1,
       6,
       {},
       12,
       false,
       "t9|64426|false|12|[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->caches().exactCache.clear();
    const auto units = lettersOf(c.units);
    const auto first =
        engine_->nineKey().t9Hits(ctx, units, c.start, c.end, c.forced, c.limit, c.prefix);
    ASSERT_EQ(engine_->caches().exactCache.size(), 1u);
    EXPECT_TRUE(engine_->caches().exactCache.contains(c.key));
    // The second call is answered from the memo, whatever it holds.
    engine_->caches().exactCache[c.key] = {PinyinEngine::Hit{.word = "memo", .syllables = {"m"}}};
    EXPECT_EQ(
        wordsOf(engine_->nineKey().t9Hits(ctx, units, c.start, c.end, c.forced, c.limit, c.prefix)),
        Words{"memo"});
  }
}

TEST_F(T9HitsTest, ForcedBoundariesInsideTheSpanMustFallBetweenSyllables) {
  struct Case {
    std::string name;
    std::string units;
    std::set<int64_t> forced;
    Words words;
  };
  const Case cases[] = {
      {"between ni and hao", "64426", {2}, {"你好", "米好", "拟好"}},
      {"inside hao", "64426", {3}, {}},
      {"at both ends", "64426", {0, 5}, {"你好", "米好", "拟好"}},
      {"xi'an keeps the two-syllable word only", "9426", {2}, {"西安"}},
      {"no boundary", "9426", {}, {"先", "西安"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wordsOf(hits(c.units, false, 12, c.forced)), c.words);
  }
}

TEST_F(T9HitsTest, FixedLettersMustMatchTheCodeForEverySource) {
  engine_->setCloud(
      makeCloud({{"米号", {"mi", "hao"}, -4000, false}, {"拟号", {"ni", "hao"}, -4100, false}}));
  addUserWord(*engine_, "尼好", "ni hao", 3);
  addUserWord(*engine_, "咪好", "mi hao", 3);
  struct Case {
    std::string units;
    std::set<std::string> words;
  };
  const Case cases[] = {
      {"n4426", {"你好", "拟好", "拟号", "尼好"}},
      {"6i426", {"你好", "拟好", "米好", "米号", "拟号", "尼好", "咪好"}},
      {"6h426", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    const auto found = wordsOf(hits(c.units, false, 40));
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.words);
    EXPECT_EQ(found.size(), c.words.size());
  }
}

TEST_F(T9HitsTest, JunkReadingsOfTheLexiconAreSkippedButNotOtherSources) {
  EXPECT_EQ(wordsOf(hits("424968", false)), (Words{"还有", "孩友"}));
  EXPECT_EQ(wordsOf(hits("42496", true)), (Words{"还有", "孩友"}));

  engine_->caches().exactCache.clear();
  engine_->setCloud(makeCloud({{"嗨哟", {"hai", "you"}, -3500, false}}));
  addUserWord(*engine_, "还由", "hai you", 2);
  const auto found = wordsOf(hits("424968", false));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{"还有", "孩友", "嗨哟", "还由"}));
}

TEST_F(T9HitsTest, UserWordsAreScoredByBaseAndScaledBonusAndNeverDuplicated) {
  ctx.setLayout(KeyLayout::nineKey());
  // Every word reads "ni hao", so all of them share the key string 64426.
  addUserWord(*engine_, "你好", "ni hao", 5);           // a lexicon hit already
  addUserWord(*engine_, "尼好", "ni hao", 5, 0, true);  // tentative
  addUserWord(*engine_, "一二三四五", "ni hao", 1);     // five characters, used once
  addUserWord(*engine_, "一二三", "ni hao", 1);         // three characters, used once
  addUserWord(*engine_, "一二三四六", "ni hao", 2);     // five characters, used twice
  std::map<std::string, int64_t> scores;
  for (const auto& hit : hits("64426", false, 40)) {
    EXPECT_TRUE(scores.emplace(hit.word, hit.score).second) << hit.word << " twice";
  }
  // The bonus is 16000 for five uses, 4000 for one (x 0.05) and 7000 for two (x 0.1); the
  // lexicon word keeps its own score with its personal bonus scaled for nine keys.
  const std::map<std::string, int64_t> expected = {
      {"你好", -5000 + 1600},  {"米好", -8000},
      {"拟好", -9000},         {"一二三四五", -9500 - 2 * 2500 + 200},
      {"一二三", -9500 + 200}, {"一二三四六", -9500 + 700},
  };
  EXPECT_EQ(scores, expected);
}

TEST_F(T9HitsTest, PredictionsComeFromTheLexiconOnlyAndCarryTheirCost) {
  engine_->setCloud(makeCloud({{"你好哇", {"ni", "hao", "wa"}, -1000, false}}));
  addUserWord(*engine_, "你好呀", "ni hao ya", 9);
  // The trailer index answers short key strings (limit up to 12) with whatever it lists,
  // the word of exactly the typed keys included.
  const auto indexed = wordsOf(hits("64426", true, 12));
  EXPECT_EQ(std::set<std::string>(indexed.begin(), indexed.end()),
            (std::set<std::string>{"你好", "米好", "拟好", "你好啊", "你好吗", "你好妈妈",
                                   "你好时光", "你好诗家"}));
  // A larger limit scans the table: only one to five keys more.
  const auto scanned = wordsOf(hits("64426", true, 13));
  EXPECT_EQ(scanned, (Words{"你好吗", "你好妈妈", "你好时光", "你好啊"}));
  for (const auto& hit : hits("64426", true, 13)) EXPECT_EQ(hit.predict, 4500);
}

TEST_F(T9HitsTest, CompletionPenaltyNeedsWholeSyllablesAfterTheStartOrFromSevenKeys) {
  struct Case {
    std::string name;
    std::string units;
    int64_t start;
    int64_t predict;
  };
  const Case cases[] = {
      {"short at the start", "64426", 0, 4500},
      {"syllables after the start", "264426", 1, 16500},
      {"not syllables after the start", "25", 1, 4500},
      {"seven syllable keys at the start", "6442662", 0, 16500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = hits(c.units, true, 12, {}, c.start);
    ASSERT_FALSE(found.empty());
    for (const auto& hit : found) EXPECT_EQ(hit.predict, c.predict) << hit.word;
  }
}

TEST_F(T9HitsTest, RanksByCorpusMixWithTheNineKeyUnknownWordDeduction) {
  // 米好 ranks -5500 x 0.8 + -8000 x 0.2 = -6000; the others have no unigram and lose the
  // out-of-vocabulary deduction.
  test::setModel(*engine_, &ConversionModels::bigram, makeUnigrams(folder_, {{"米好", -5500}}));
  struct Case {
    std::string name;
    bool nineKey;
    std::optional<int64_t> t9Oov;
    Words words;
  };
  const Case cases[] = {
      {"plain deduction 0", false, 4000, {"你好", "米好", "拟好"}},
      {"nine-key deduction 4000", true, 4000, {"米好", "你好", "拟好"}},
      {"nine-key deduction unset", true, std::nullopt, {"你好", "米好", "拟好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->caches().exactCache.clear();
    ctx.setLayout(c.nineKey ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    engine_->tuning().t9OovPenalty = c.t9Oov;
    const auto found = hits("64426", false);
    EXPECT_EQ(wordsOf(found), c.words);
    for (const auto& hit : found) {
      if (hit.word == "你好") {
        EXPECT_EQ(hit.score, -5000);  // ranks order the hits; scores stay
      }
    }
  }
}

TEST_F(T9HitsTest, NonPositiveLimitsGiveNothing) {
  for (const int64_t limit : {0, -1, -1000}) {
    SCOPED_TRACE(limit);
    EXPECT_TRUE(hits("64426", false, limit).empty());
    EXPECT_TRUE(hits("64426", true, limit).empty());
  }
}

TEST_F(T9HitsTest, CancelledScansStoreNothing) {
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  ctx = DecodeContext(token);
  EXPECT_TRUE(hits("64426", false).empty());
  EXPECT_TRUE(hits("6442", true, 40).empty());
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_TRUE(engine_->caches().exactCache.empty());

  ctx = DecodeContext(std::make_shared<EngineCancellationToken>());
  EXPECT_EQ(hits("64426", false).size(), 3u);
  EXPECT_EQ(engine_->caches().exactCache.size(), 1u);
}

}  // namespace
}  // namespace torvik
