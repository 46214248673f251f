#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::TempFolder;
using test::textsOf;
using Texts = std::vector<std::string>;

// The texts of `candidates`, a correction marked with a trailing "*".
Texts marked(const std::vector<Candidate>& candidates) {
  Texts out;
  for (const auto& c : candidates) out.push_back(c.text + (c.comment == "纠错" ? "*" : ""));
  return out;
}

// "shishu" is valid pinyin for 诗书, a weak word; one neighbouring key away it reads "shishi",
// three strong words that only a correction reaches. 书 at the first syllable is a correction
// too, 四 and 思 are accented readings of it. No word table: a word's rank is its score less its
// penalty, so 实施 ranks -2000, 事实 -2100, 史诗 -2200 against 诗书's -20000, and 书 -3000, 四
// -9000, 思 -9500 against 是's -2000.
std::unique_ptr<PinyinEngine> makeGateEngine(const TempFolder& folder) {
  auto engine = makeEngine(folder, {{"实施", {"shi", "shi"}, 10000},
                                    {"事实", {"shi", "shi"}, 9900},
                                    {"史诗", {"shi", "shi"}, 9800},
                                    {"诗书", {"shi", "shu"}, -20000},
                                    {"是", {"shi"}, -2000},
                                    {"书", {"shu"}, 5000},
                                    {"四", {"si"}, -3000},
                                    {"思", {"si"}, -3500}});
  if (engine) {
    engine->tuning().typoLiveMargin = -1;
    engine->tuning().keepLiteralSentence = false;
  }
  return engine;
}

TEST(TypoGate, AdmitsCorrectionsUpToItsQuotaAndDefersTheRest) {
  struct Case {
    const char* name;
    std::function<void(PinyinEngine&)> set;
    Texts expected;
  };
  const Case cases[] = {
      // Two corrections stay in place; the third is pended (rank -2200 - 8000) and released
      // before 诗书, whose rank -20000 is not above it; 书 comes only with the deferred tail.
      {"defaults",
       [](PinyinEngine&) {},
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是", "书*", "四*", "思*"}},
      {"pended rank equal to 诗书's",
       [](PinyinEngine& e) { e.tuning().typoGateSoftPenalty = 17800; },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是", "书*", "四*", "思*"}},
      {"pended rank below 诗书's",
       [](PinyinEngine& e) { e.tuning().typoGateSoftPenalty = 17801; },
       {"是书", "实施*", "事实*", "诗书", "史诗*", "是", "书*", "四*", "思*"}},
      {"no soft rule",
       [](PinyinEngine& e) { e.tuning().typoGateSoft = false; },
       {"是书", "实施*", "事实*", "诗书", "是", "史诗*", "书*", "四*", "思*"}},
      {"no admissions",
       [](PinyinEngine& e) { e.tuning().typoGateMax = 0; },
       {"是书", "实施*", "诗书", "是", "事实*", "史诗*", "书*", "四*", "思*"}},
      {"no admissions, no soft rule",
       [](PinyinEngine& e) {
         e.tuning().typoGateMax = -1;
         e.tuning().typoGateSoft = false;
       },
       {"是书", "诗书", "是", "实施*", "事实*", "史诗*", "书*", "四*", "思*"}},
      // 书 ranks 1000 below 是.
      {"margin reaching 书",
       [](PinyinEngine& e) {
         e.tuning().typoGateMax = 4;
         e.tuning().typoGateMargin = 1000;
       },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "书*", "是", "四*", "思*"}},
      {"margin short of 书",
       [](PinyinEngine& e) {
         e.tuning().typoGateMax = 4;
         e.tuning().typoGateMargin = 999;
       },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是", "书*", "四*", "思*"}},
      {"keep one",
       [](PinyinEngine& e) { e.tuning().typoGateKeep = 1; },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是", "书*"}},
      {"keep none",
       [](PinyinEngine& e) { e.tuning().typoGateKeep = 0; },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是"}},
      {"keep below zero",
       [](PinyinEngine& e) { e.tuning().typoGateKeep = -5; },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "是"}},
      // Without the gate every word takes its place; one-syllable words go by their own score.
      {"no gate",
       [](PinyinEngine& e) { e.tuning().typoGate = false; },
       {"是书", "实施*", "事实*", "史诗*", "诗书", "书*", "是", "四*", "思*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeGateEngine(folder);
    ASSERT_NE(engine, nullptr);
    c.set(*engine);
    EXPECT_EQ(marked(engine->queryExact("shishu").candidates), c.expected);
  }
}

TEST(TypoGate, LettersThatAreNoPinyinOpenTheGate) {
  TempFolder folder;
  auto engine = makeGateEngine(folder);
  ASSERT_NE(engine, nullptr);
  // "v" alone begins no syllable.
  EXPECT_EQ(marked(engine->queryExact("shishuv").candidates),
            (Texts{"实施*", "事实*", "史诗*", "诗书", "书*", "是", "四*", "思*", "shishuv"}));
}

TEST(TypoGate, APendedCorrectionNeverOpensAnEmptyList) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"实施", {"shi", "shi"}, 10000},
                                    {"事实", {"shi", "shi"}, 9900},
                                    {"诗书", {"shi", "shu"}, -20000}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().typoLiveMargin = -1;
  engine->tuning().typoGateMax = 0;
  struct Case {
    int64_t minIndex;
    Texts expected;
  };
  const Case cases[] = {{1, {"诗书", "实施*", "事实*"}}, {0, {"实施*", "诗书", "事实*"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minIndex);
    engine->tuning().typoGateSoftMinIndex = c.minIndex;
    EXPECT_EQ(marked(engine->queryExact("shishu").candidates), c.expected);
  }
}

TEST(TypoGate, AdmitsACorrectionTheDecoderVouchesFor) {
  // With a word table 实施 ranks -12400 against 诗书's -2400, too low for the gate; its one-word
  // path scores 10000 below the best plain path. 诗叔 is a word only the word table knows, so a
  // path through it does not count as the reference.
  struct Case {
    bool personalWord;
    bool ignorePersonal;
    int64_t pathMargin;
    Texts expected;
  };
  const Case cases[] = {
      {false, true, 10000, {"诗书", "实施*", "是"}},
      {false, true, 9999, {"诗书", "是", "实施*"}},
      {true, true, 10000, {"诗叔", "诗书", "实施*", "是"}},
      {true, false, 10000, {"诗叔", "诗书", "是", "实施*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.personalWord) + " " + std::to_string(c.ignorePersonal) + " " +
                 std::to_string(c.pathMargin));
    TempFolder folder;
    auto engine = makeEngine(
        folder,
        {{"实施", {"shi", "shi"}, 10000}, {"诗书", {"shi", "shu"}, 0}, {"是", {"shi"}, -2000}});
    ASSERT_NE(engine, nullptr);
    test::setModel(*engine, &ConversionModels::bigram,
                   test::makeUnigrams(
                       folder, {{"实施", -3000}, {"诗书", -3000}, {"是", -3000}, {"诗叔", -500}}));
    engine->tuning().typoLiveMargin = -1;
    engine->tuning().keepLiteralSentence = false;
    if (c.personalWord) test::addUserWord(*engine, "诗叔", "shi shu", 2);
    engine->tuning().typoGateIgnorePersonal = c.ignorePersonal;
    engine->tuning().typoGatePathMargin = c.pathMargin;
    EXPECT_EQ(marked(engine->queryExact("shishu").candidates), c.expected);
  }
}

TEST(TypoGate, OneWholeSyllableAdmitsOnlyAClearlyBetterCorrection) {
  TempFolder folder;
  // 书 under a stronger weight ranks 12000 - 8000 = 4000, exactly 6000 above 是.
  auto engine = makeEngine(folder, {{"是", {"shi"}, -2000},
                                    {"书", {"shu"}, 12000},
                                    {"四", {"si"}, -3000},
                                    {"思", {"si"}, -3500}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().typoLiveMargin = -1;
  struct Case {
    int64_t extra;
    Texts expected;
  };
  const Case cases[] = {
      // The plain word leads although the correction ranks higher; no deferred tail.
      {6000, {"是", "书*"}},
      {6001, {"是"}},
      // Without the extra margin the ordinary gate applies, and the tail is kept.
      {0, {"是", "书*", "四*", "思*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    engine->tuning().fixSingleSyllableExtra = c.extra;
    EXPECT_EQ(marked(engine->queryExact("shi").candidates), c.expected);
  }
}

TEST(WordCandidates, KeepAtMost24WordsPerShorterLength) {
  TempFolder folder;
  std::vector<LexEntry> entries;
  for (char32_t i = 0; i < 30; ++i) {
    std::string pair = "丁";
    text::appendUtf8(pair, U'\u4F00' + i);
    entries.push_back({pair, {"ding", "ding"}, -5000 - static_cast<int64_t>(i)});
    std::string triple = "丁";
    text::appendUtf8(triple, U'\u5000' + i);
    triple += "人";
    entries.push_back({triple, {"ding", "ding", "ren"}, -6000 - static_cast<int64_t>(i)});
  }
  auto engine = makeEngine(folder, std::move(entries));
  ASSERT_NE(engine, nullptr);
  const auto result = engine->queryExact("dingdingren");
  int64_t whole = 0;
  int64_t shorter = 0;
  for (const auto& c : result.candidates) {
    if (c.consumed == 11 && c.kind == Candidate::Kind::word) ++whole;
    if (c.consumed == 8) ++shorter;
  }
  EXPECT_EQ(whole, 30);
  EXPECT_EQ(shorter, 24);
  ASSERT_EQ(result.candidates.size(), 54u);
  // Whole-input words first, best first; the 24 strongest of the shorter ones after them.
  EXPECT_EQ(result.candidates[0].score, -6000);
  EXPECT_EQ(result.candidates[29].score, -6029);
  EXPECT_EQ(result.candidates[30].score, -5000);
  EXPECT_EQ(result.candidates[53].score, -5023);
}

TEST(WordCandidates, ShorterOneSyllableWordsGoByTheirOwnScore) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"诗人", {"shi", "ren"}, -4000},
                                    {"是", {"shi"}, -2000},
                                    {"时", {"shi"}, -3000},
                                    {"人", {"ren"}, -3000}});
  ASSERT_NE(engine, nullptr);
  // The word table ranks 时 far above 是, against their lexicon scores.
  test::setModel(
      *engine, &ConversionModels::bigram,
      test::makeUnigrams(folder, {{"诗人", -4000}, {"是", -9000}, {"时", -1000}, {"人", -3000}}));
  engine->tuning().latticeTypos = false;
  const auto result = engine->queryExact("shiren");
  const auto texts = textsOf(result.candidates);
  const auto at = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) - texts.begin();
  };
  EXPECT_LT(at("诗人"), at("是"));
  EXPECT_EQ(at("时"), at("是") + 1);
  EXPECT_EQ(result.candidates[static_cast<size_t>(at("是"))].consumed, 3);
}

TEST(WordCandidates, PersonalWordsAreTheOnesNoSharedSourceKnows) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setCloud(test::makeCloud({{.w = "云词", .syl = {"yun", "ci"}, .weight = -3000}}));
  const auto edgeOf = [](std::string word, std::vector<std::string> syllables) {
    return Edge{.start = 0,
                .end = 0,
                .word = std::move(word),
                .syllables = std::move(syllables),
                .score = 0,
                .predicted = false,
                .penalty = 0,
                .lateCost = 0,
                .sideOnly = false};
  };
  struct Case {
    Edge edge;
    bool personal;
  };
  const Case cases[] = {
      {edgeOf("小明", {"xiao", "ming"}), true},
      {edgeOf("你好", {"ni", "hao"}), false},
      // The lexicon knows the word only under another reading.
      {edgeOf("你好", {"ni", "hou"}), true},
      {edgeOf("云词", {"yun", "ci"}), false},
      {edgeOf("明", {"ming"}), false},
      {edgeOf("小明", {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge.word);
    EXPECT_EQ(WordCandidateStage::isPersonalWord(*engine, c.edge), c.personal);
  }
}

}  // namespace
}  // namespace torvik
