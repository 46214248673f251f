#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Text/Text.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using tools::NgramEntry;
using tools::NgramEntryKind;
using Char = std::optional<std::string_view>;

using test::backoffOf;
using test::pairOf;
using test::table;
using test::unigramOf;

// An engine with a one-word lexicon and three tiny character tables.
class CharScores : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lexicon =
        tools::LexiconWriter::writeFile(folder_ / "lexicon.bin", {{"你", {"ni"}, -4000}});
    ASSERT_TRUE(lexicon) << lexicon.error();
    engine_ = PinyinEngine::load(folder_.path(), std::nullopt);
    ASSERT_NE(engine_, nullptr);
    test::changeModels(*engine_, [&](ConversionModels& models) {
      models.charLM = table(folder_, "charlm.bin",
                            {unigramOf("我", -5000), unigramOf("想", -6000), unigramOf("你", -5500),
                             unigramOf("好", -5200), unigramOf("$", -3000),
                             pairOf("我", "想", -2000), backoffOf("你", -300)});
      models.charTri =
          table(folder_, "chartri.bin",
                {pairOf("我想", "你", -800), pairOf("不想", "要", -700), backoffOf("你好", -400)});
      models.charQuad = table(
          folder_, "charquad.bin",
          {pairOf("我想你", "好", -100), pairOf("我想你", "$", -200), backoffOf("想你好", -50)});
    });
    ASSERT_NE(engine_->models()->charLM, nullptr);
    ASSERT_NE(engine_->models()->charTri, nullptr);
    ASSERT_NE(engine_->models()->charQuad, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(CharScores, CharScoreBacksOffFromTriplesToPairsToUnigrams) {
  struct Case {
    const char* name;
    Char p2, p1;
    std::string_view c;
    bool withTrigrams;
    int64_t expected;
  };
  const Case cases[] = {
      {"no history: unigram", {}, {}, "我", true, -5000},
      {"p2 without p1 is ignored", "你", {}, "我", true, -5000},
      {"unknown character", {}, {}, "龘", true, -16000},
      {"stored pair", {}, "我", "想", true, -2000},
      {"missing pair: unigram plus back-off", {}, "你", "想", true, -6300},
      {"missing pair, no back-off", {}, "想", "我", true, -5000},
      {"unknown after a back-off history", {}, "你", "龘", true, -16300},
      {"stored triple", "我", "想", "你", true, -800},
      {"triple wins over a missing pair", "不", "想", "要", true, -700},
      {"triple back-off plus pair score", "你", "好", "想", true, -6400},
      {"no triple and no back-off: pair score", "他", "我", "想", true, -2000},
      {"without a trigram table: pair score", "我", "想", "你", false, -5500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.withTrigrams) test::setModel(*engine_, &ConversionModels::charTri, nullptr);
    EXPECT_EQ(engine_->charScore(c.p2, c.p1, c.c, *engine_->models()->charLM), c.expected);
  }
}

TEST_F(CharScores, FourGramsOnlyWhenAskedForAndTheWindowIsFull) {
  struct Case {
    const char* name;
    Char p3, p2, p1;
    std::string_view c;
    bool abbrHeavy;
    bool forceQuad;
    int64_t expected;
  };
  const Case cases[] = {
      // The 4-gram (我想你, 好) exists, but neither switch is on: charScore(想, 你, 好).
      {"switches off", "我", "想", "你", "好", false, false, -5500},
      {"forced", "我", "想", "你", "好", false, true, -100},
      {"abbreviation-heavy input", "我", "想", "你", "好", true, false, -100},
      {"window not full", {}, "想", "你", "好", true, false, -5500},
      // Back-off of 想你好 plus charScore(你, 好, 我) = back-off of 你好 plus unigram of 我.
      {"4-gram back-off", "想", "你", "好", "我", true, false, -5450},
      {"sentence end is an ordinary token", "我", "想", "你", "$", false, true, -200},
      {"sentence end without the 4-gram", "我", "想", "你", "$", false, false, -3300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The search asks for 4-grams in abbreviation-heavy input.
    EXPECT_EQ(engine_->charScore4(c.p3, c.p2, c.p1, c.c, *engine_->models()->charLM,
                                  c.forceQuad || c.abbrHeavy),
              c.expected);
  }
  test::setModel(*engine_, &ConversionModels::charQuad, nullptr);
  EXPECT_EQ(engine_->charScore4("我", "想", "你", "好", *engine_->models()->charLM, true), -5500);
}

TEST_F(CharScores, RememberedScoresFollowTheTablesInPlace) {
  const auto score = [&](Char p3, Char p2, Char p1, std::string_view c) {
    return engine_->charScore4(p3, p2, p1, c, *engine_->models()->charLM, false);
  };
  EXPECT_EQ(score({}, {}, "我", "想"), -2000);
  EXPECT_EQ(score("他", "我", "想", "你"), -800);  // the window's p3 is not the quad's concern
  EXPECT_EQ(score("她", "我", "想", "你"), -800);
  // Each table replaced by one with other values: the next answer comes from the new table.
  test::setModelKeepingCaches(
      *engine_, &ConversionModels::charLM,
      table(folder_, "charlm2.bin", {unigramOf("想", -6000), pairOf("我", "想", -1500)}));
  EXPECT_EQ(score({}, {}, "我", "想"), -1500);
  test::setModelKeepingCaches(*engine_, &ConversionModels::charTri,
                              table(folder_, "chartri2.bin", {pairOf("我想", "你", -900)}));
  EXPECT_EQ(score("他", "我", "想", "你"), -900);
  test::setModelKeepingCaches(*engine_, &ConversionModels::charTri, nullptr);
  EXPECT_EQ(score("他", "我", "想", "你"), BigramModel::kUnknownLogProb);
  // Pieces longer than one packed character are answered, never remembered under a shorter key.
  test::setModelKeepingCaches(*engine_, &ConversionModels::charLM,
                              table(folder_, "charlm3.bin", {unigramOf("e\u0301\u0301", -4000)}));
  EXPECT_EQ(score({}, {}, {}, "e\u0301\u0301"), -4000);
  EXPECT_EQ(score({}, {}, {}, "e\u0301"), BigramModel::kUnknownLogProb);
}

// The ceiling adds the largest back-off weight of each order to the ceiling of the order below.
// Tables where the largest weights and scores can meet on one character reach it exactly; then a
// ceiling that missed a term would be passed.
TEST(CharScoreCeiling, IsReachedAndNeverPassed) {
  TempFolder folder;
  auto engine = test::makeEngine(folder, {{"你", {"ni"}, -4000}});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->decoder().charScore4Ceiling(false), std::nullopt);
  test::changeModels(*engine, [&](ConversionModels& models) {
    models.charLM = table(folder, "charlm.bin",
                          {unigramOf("我", -10), unigramOf("想", -2000), pairOf("想", "你", -3000),
                           backoffOf("好", 400), backoffOf("你", -100)});
    models.charTri =
        table(folder, "chartri.bin",
              {pairOf("我想", "你", -50), backoffOf("你好", 250), backoffOf("想你", 10)});
    models.charQuad =
        table(folder, "charquad.bin", {pairOf("我想你", "好", -5), backoffOf("想你好", 100)});
  });
  const std::vector<Char> alphabet = {std::nullopt, "我", "想", "你", "好", "龘"};
  const auto highest = [&](bool forceQuad) {
    int64_t best = std::numeric_limits<int64_t>::min();
    for (const Char p3 : alphabet) {
      for (const Char p2 : alphabet) {
        for (const Char p1 : alphabet) {
          for (const Char c : alphabet) {
            if (!c) continue;
            best = std::max(
                best, engine->charScore4(p3, p2, p1, *c, *engine->models()->charLM, forceQuad));
          }
        }
      }
    }
    return best;
  };
  // 我 after 好 (no pair): −10 + 400; after 你好 (no triple) 250 more; after 想你好 100 more.
  EXPECT_EQ(engine->decoder().charScore4Ceiling(true), 740);
  EXPECT_EQ(highest(true), 740);
  EXPECT_EQ(engine->decoder().charScore4Ceiling(false), 640);
  EXPECT_EQ(highest(false), 640);
  test::setModel(*engine, &ConversionModels::charTri, nullptr);
  EXPECT_EQ(engine->decoder().charScore4Ceiling(false), 390);
  EXPECT_EQ(highest(false), 390);
}

// No character can be read as a table's unigram or back-off entry, so the ceiling above holds for
// every one.
TEST(CharHash, NoCharacterHashesToAReservedTokenHalf) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    text::appendUtf8(utf8, c);
    const uint32_t h = Decoder::charHash(utf8);
    ASSERT_NE(h, BigramModel::kUnigramToken) << static_cast<uint32_t>(c);
    ASSERT_NE(h, BigramModel::kBackoffToken) << static_cast<uint32_t>(c);
  }
}

TEST(CharHash, MarkersHashToTheTablesSpecialTokens) {
  EXPECT_EQ(Decoder::charHash("^"), BigramModel::sentenceStart);
  EXPECT_EQ(Decoder::charHash("$"), BigramModel::sentenceEnd);
  EXPECT_EQ(Decoder::charHash("我"), BigramModel::hash("我"));
}

TEST_F(CharScores, BeamAdjustFoldsCostsAndMixesTheCorpusUnigram) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::string word;
    int64_t score, penalty, lateCost;
    double mix;
    int64_t oov;
    std::optional<int64_t> unigram;
    int64_t userBonus;
    int64_t expected;
  };
  const Case cases[] = {
      {"mix 0 ignores the unigram", "你们", -5000, 100, 50, 0.0, 2000, -1000, 2000, -5150},
      {"NaN mix counts as 0", "你们", -5000, 100, 50, std::nan(""), 2000, -1000, 2000, -5150},
      // 0.75 * -3000 + 0.25 * (-5000 - 1000) + 0.3 * 1000
      {"known word keeps 30% of its user bonus", "你们", -5000, 0, 0, 0.75, 0, -3000, 1000, -3450},
      {"known corrected word keeps none", "你们", -5000, 500, 0, 0.75, 0, -3000, 1000, -4250},
      {"unknown single character: no oov, full bonus",
       "你",
       -4000,
       0,
       0,
       0.8,
       2000,
       {},
       1000,
       -4000},
      // -4000 - 1000 + 300 - 2000
      {"unknown longer word pays oov", "你们", -4000, 0, 0, 0.8, 2000, {}, 1000, -6700},
      {"unknown corrected longer word", "你们", -4000, 200, 100, 0.8, 2000, {}, 1000, -7300},
      {"huge mix saturates", "你们", -5000, 0, 0, 1e300, 0, -3000, 1000, kMax},
      {"infinite mix gives NaN, read as 0", "你们", -5000, 0, 0, INFINITY, 0, -3000, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Edge edge{.start = 1,
                    .end = 3,
                    .word = c.word,
                    .syllables = {"ni", "men"},
                    .score = c.score,
                    .predicted = true,
                    .penalty = c.penalty,
                    .lateCost = c.lateCost,
                    .sideOnly = true};
    const Edge out = engine_->decoder().beamAdjustedEdge(edge, c.mix, c.oov, c.unigram, c.userBonus);
    Edge expected = edge;
    expected.score = c.expected;
    expected.penalty = 0;
    expected.lateCost = 0;
    expected.sideOnly = false;
    EXPECT_EQ(out, expected);
  }
}

TEST_F(CharScores, ChatPairsInsideOneWordAndAcrossTwo) {
  EXPECT_EQ(PinyinEngine::chatPairs().size(), 13u);
  EXPECT_EQ(PinyinEngine::sentenceFinalParticles().size(), 10u);
  struct Case {
    const char* name;
    std::string_view previous;
    std::string_view word;
    int64_t inner;
    int64_t cross;
  };
  const Case cases[] = {
      {"lead and follower", "", "再见", 4000, 0},
      {"reversed", "", "见再", 0, 0},
      {"lead alone", "", "再", 0, 0},
      {"two-character follower", "", "在哪儿", 4000, 0},
      {"counted once", "", "很好吃", 4000, 0},
      {"followers are whole texts", "", "再见面", 0, 0},
      {"去 is not followed by 哪里", "去", "哪里", 0, 0},
      {"到 is", "到", "哪里", 0, 4000},
      {"two-character suffix of the previous word", "明天几点", "出发", 0, 4000},
      {"one-character suffix", "我们再", "见", 0, 4000},
      {"no previous word", "", "见", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine_->innerChatPairBonus(c.word), c.inner);
    EXPECT_EQ(engine_->decoder().crossChatPairBonus(c.previous, c.word), c.cross);
  }
}

TEST_F(CharScores, ParticleOnlyAsTheWholeLastWord) {
  struct Case {
    const char* word;
    int64_t end;
    int64_t expected;
  };
  const Case cases[] = {{"吧", 6, 3000}, {"好吧", 6, 0}, {"吧", 4, 0}, {"呗", 6, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const Edge edge{.start = 4, .end = c.end, .word = c.word, .syllables = {}};
    EXPECT_EQ(engine_->decoder().sentenceFinalParticleBonus(edge, 6), c.expected);
  }
}

}  // namespace
}  // namespace torvik
