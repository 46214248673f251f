#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeCloud;
using test::makeEngine;
using test::TempFolder;
using test::textsOf;
using Segment = PinyinEngine::LearningSegment;
using Texts = std::vector<std::string>;

// Characters and a few words. "nihao" and "shijie" have two-character system words, so any other
// phrase read that way has a homophone; "henhao" and "haoren" have none.
std::unique_ptr<PinyinEngine> makeLearningEngine(const TempFolder& folder) {
  return makeEngine(folder, {{"你好", {"ni", "hao"}, -3000},
                             {"你", {"ni"}, -3000},
                             {"好", {"hao"}, -3000},
                             {"很", {"hen"}, -3000},
                             {"中国", {"zhong", "guo"}, -3000},
                             {"中", {"zhong"}, -3000},
                             {"国", {"guo"}, -3000},
                             {"人民", {"ren", "min"}, -3500},
                             {"人", {"ren"}, -3000},
                             {"民", {"min"}, -4000},
                             {"世界", {"shi", "jie"}, -3500},
                             {"事", {"shi"}, -4000},
                             {"借", {"jie"}, -5000}});
}

Candidate word(std::string text, Texts syllables) {
  return Candidate(std::move(text), 0, std::move(syllables), Candidate::Kind::word, 0);
}

int64_t usage(const PinyinEngine& engine, std::string_view text, std::string_view pinyin) {
  return engine.user().usage(text, pinyin);
}

TEST(Learn, ReportsOnlyNewMultiCharacterWordsTheSystemLacks) {
  struct Case {
    const char* name;
    Candidate pick;
    std::optional<UserLexicon::Item> seeded;
    Texts expected;
    int64_t count;  // of the pick's reading afterwards
  };
  const Case cases[] = {
      {"new word", word("拟耗", {"ni", "hao"}), {}, {"拟耗"}, 1},
      {"system word", word("你好", {"ni", "hao"}), {}, {}, 1},
      {"system word used before",
       word("你好", {"ni", "hao"}),
       {{"你好", "ni hao", 3, 0, {}}},
       {},
       4},
      {"single character", word("拟", {"ni"}), {}, {}, 1},
      {"known word", word("拟耗", {"ni", "hao"}), {{"拟耗", "ni hao", 1, 0, {}}}, {}, 2},
      {"tentative word",
       word("拟耗", {"ni", "hao"}),
       {{"拟耗", "ni hao", 1, 0, true}},
       {"拟耗"},
       2},
      {"item with no uses",
       word("拟耗", {"ni", "hao"}),
       {{"拟耗", "ni hao", 0, 0, {}}},
       {"拟耗"},
       1},
      {"four characters whole",
       word("中国人民", {"zhong", "guo", "ren", "min"}),
       {},
       {"中国人民"},
       1},
      {"sentence kind",
       Candidate("拟耗", 4, {"ni", "hao"}, Candidate::Kind::sentence, 0),
       {},
       {"拟耗"},
       1},
      {"not learnable: syllables do not fit", word("拟耗", {"ni"}), {}, {}, 0},
      {"not learnable: emoji",
       Candidate("拟耗", 4, {"ni", "hao"}, Candidate::Kind::emoji, 0),
       {},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeLearningEngine(folder);
    ASSERT_NE(engine, nullptr);
    if (c.seeded) {
      addUserWord(*engine, c.seeded->w, c.seeded->p, c.seeded->c, c.seeded->t, c.seeded->tentative);
    }
    EXPECT_EQ(engine->learn(std::vector{c.pick}), c.expected);
    std::string pinyin;
    for (const auto& s : c.pick.syllables) pinyin += (pinyin.empty() ? "" : " ") + s;
    EXPECT_EQ(usage(*engine, c.pick.text, pinyin), c.count);
    EXPECT_FALSE(engine->user().isTentative(c.pick.text, c.pick.syllables));
  }
}

TEST(Learn, LearnsALongPickOnlyThroughItsWords) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  const Texts syllables = {"zhong", "guo", "ren", "min", "hen", "hao"};
  // Its words are system words, so nothing is new to report.
  EXPECT_EQ(engine->learn(std::vector{word("中国人民很好", syllables)}), Texts{});
  EXPECT_EQ(usage(*engine, "中国人民很好", "zhong guo ren min hen hao"), 0);
  EXPECT_EQ(usage(*engine, "中国", "zhong guo"), 1);
  EXPECT_EQ(usage(*engine, "人民", "ren min"), 1);
  EXPECT_EQ(usage(*engine, "很", "hen"), 0);
  EXPECT_EQ(usage(*engine, "好", "hao"), 0);
}

TEST(Learn, LearnsThePicksOfACommitAlsoAsOnePhrase) {
  struct Case {
    const char* name;
    std::vector<Candidate> picks;
    Texts expected;
    const char* phrase;
    const char* pinyin;
    int64_t count;  // of the phrase afterwards
  };
  const Case cases[] = {
      {"two characters",
       {word("很", {"hen"}), word("好", {"hao"})},
       {"很好"},
       "很好",
       "hen hao",
       1},
      {"system word as phrase",
       {word("中", {"zhong"}), word("国", {"guo"})},
       {},
       "中国",
       "zhong guo",
       1},
      {"eight characters",
       {word("中国人民", {"zhong", "guo", "ren", "min"}),
        word("中国人民", {"zhong", "guo", "ren", "min"})},
       {"中国人民", "中国人民中国人民"},
       "中国人民中国人民",
       "zhong guo ren min zhong guo ren min",
       1},
      {"nine characters",
       {word("中国人民", {"zhong", "guo", "ren", "min"}),
        word("中国人民", {"zhong", "guo", "ren", "min"}), word("好", {"hao"})},
       {"中国人民"},
       "中国人民中国人民好",
       "zhong guo ren min zhong guo ren min hao",
       0},
      {"an emoji among the picks",
       {word("很", {"hen"}), Candidate("😀", 0, {}, Candidate::Kind::emoji, 0), word("好", {"hao"})},
       {},
       "很好",
       "hen hao",
       0},
      {"an English word among the picks",
       {word("很", {"hen"}), Candidate("ok", 2, {}, Candidate::Kind::english, 0),
        word("好", {"hao"})},
       {},
       "很好",
       "hen hao",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeLearningEngine(folder);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->learn(c.picks), c.expected);
    EXPECT_EQ(usage(*engine, c.phrase, c.pinyin), c.count);
    for (const auto& pick : c.picks) {
      if (!pick.learnable()) continue;
      std::string pinyin;
      for (const auto& s : pick.syllables) pinyin += (pinyin.empty() ? "" : " ") + s;
      EXPECT_GE(usage(*engine, pick.text, pinyin), 1) << pick.text;
    }
  }
}

TEST(Learn, KeepsAPhraseWithASystemHomophoneTentativeUntilItsSecondUse) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  const std::vector<Candidate> picks = {word("事", {"shi"}), word("借", {"jie"})};
  const Texts syllables = {"shi", "jie"};

  EXPECT_EQ(engine->learn(picks), Texts{});
  EXPECT_TRUE(engine->user().isTentative("事借", syllables));
  EXPECT_EQ(usage(*engine, "事借", "shi jie"), 1);

  EXPECT_EQ(engine->learn(picks), Texts{"事借"});
  EXPECT_FALSE(engine->user().isTentative("事借", syllables));
  EXPECT_EQ(usage(*engine, "事借", "shi jie"), 2);

  EXPECT_EQ(engine->learn(picks), Texts{});
  EXPECT_EQ(usage(*engine, "事借", "shi jie"), 3);
}

TEST(Learn, DoesNothingWhileTheUserLexiconIsFrozen) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  engine->user().setFrozen(true);
  EXPECT_EQ(engine->learn(std::vector{word("很", {"hen"}), word("好", {"hao"})}), Texts{});
  EXPECT_EQ(engine->learnChain(std::vector<Segment>{{"很", {"hen"}}, {"好", {"hao"}}}), Texts{});
  EXPECT_EQ(engine->user().count(), 0);
}

TEST(Learn, NeverReportsAWordTheUserLexiconRefused) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  // Two broken bytes count as two characters, so the pick passes as learnable, but the user
  // lexicon stores no text that is not UTF-8.
  const Candidate broken = word("\xff\xfe", {"ni", "hao"});
  ASSERT_TRUE(broken.learnable());
  EXPECT_EQ(engine->learn(std::vector{broken}), Texts{});
  EXPECT_EQ(engine->learnChain(std::vector<Segment>{{"\xff", {"ni"}}, {"\xfe", {"hao"}}}), Texts{});
  EXPECT_EQ(engine->user().count(), 0);
}

TEST(Learn, ALearnedWordReachesTheNextQuery) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  const auto before = textsOf(engine->queryExact("nihao").candidates);
  ASSERT_EQ(std::ranges::count(before, "拟耗"), 0);
  ASSERT_EQ(engine->learn(std::vector{word("拟耗", {"ni", "hao"})}), Texts{"拟耗"});
  const auto after = textsOf(engine->queryExact("nihao").candidates);
  EXPECT_EQ(std::ranges::count(after, "拟耗"), 1);
}

TEST(LearnChain, LearnsWindowsOfTwoAndThreeCommits) {
  struct Case {
    const char* name;
    std::vector<Segment> chain;
    Texts expected;
    std::vector<std::pair<std::string, std::string>> learned;  // text, pinyin
    std::vector<std::pair<std::string, std::string>> notLearned;
  };
  const Case cases[] = {
      {"one item", {{"很好", {"hen", "hao"}}}, {}, {}, {{"很好", "hen hao"}}},
      {"two items", {{"很", {"hen"}}, {"好", {"hao"}}}, {"很好"}, {{"很好", "hen hao"}}, {}},
      {"three items",
       {{"很", {"hen"}}, {"好", {"hao"}}, {"人", {"ren"}}},
       {"很好", "很好人", "好人"},
       {{"很好", "hen hao"}, {"很好人", "hen hao ren"}, {"好人", "hao ren"}},
       {}},
      // 人民 is a system word; no window spans four commits.
      {"four items",
       {{"很", {"hen"}}, {"好", {"hao"}}, {"人", {"ren"}}, {"民", {"min"}}},
       {"很好", "很好人", "好人", "好人民"},
       {{"好人民", "hao ren min"}},
       {{"很好人民", "hen hao ren min"}, {"人民", "ren min"}}},
      {"six characters",
       {{"中国人民", {"zhong", "guo", "ren", "min"}}, {"很好", {"hen", "hao"}}},
       {"中国人民很好"},
       {{"中国人民很好", "zhong guo ren min hen hao"}},
       {}},
      {"seven characters",
       {{"中国人民", {"zhong", "guo", "ren", "min"}}, {"很好人", {"hen", "hao", "ren"}}},
       {},
       {},
       {{"中国人民很好人", "zhong guo ren min hen hao ren"}}},
      {"system word", {{"中", {"zhong"}}, {"国", {"guo"}}}, {}, {}, {{"中国", "zhong guo"}}},
      {"an item without a reading",
       {{"很", {"hen"}}, {"😀", {}}, {"好", {"hao"}}},
       {},
       {},
       {{"很好", "hen hao"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeLearningEngine(folder);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->learnChain(c.chain), c.expected);
    for (const auto& [text, pinyin] : c.learned) {
      EXPECT_EQ(usage(*engine, text, pinyin), 1) << text;
    }
    for (const auto& [text, pinyin] : c.notLearned) {
      EXPECT_EQ(usage(*engine, text, pinyin), 0) << text;
    }
  }
}

TEST(LearnChain, ReportsAPhraseOnlyOnItsFirstUseOrWhenAHomophoneIsConfirmed) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  const std::vector<Segment> plain = {{"很", {"hen"}}, {"好", {"hao"}}};
  EXPECT_EQ(engine->learnChain(plain), Texts{"很好"});
  EXPECT_EQ(engine->learnChain(plain), Texts{});
  EXPECT_EQ(usage(*engine, "很好", "hen hao"), 2);

  const std::vector<Segment> homophone = {{"事", {"shi"}}, {"借", {"jie"}}};
  EXPECT_EQ(engine->learnChain(homophone), Texts{});
  EXPECT_TRUE(engine->user().isTentative("事借", std::vector<std::string>{"shi", "jie"}));
  EXPECT_EQ(engine->learnChain(homophone), Texts{"事借"});
  EXPECT_EQ(usage(*engine, "事借", "shi jie"), 2);
}

TEST(LearnChain, TreatsACloudWordAsASystemWord) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  engine->setCloud(makeCloud({{"很好", {"hen", "hao"}, -8000, false}}));
  EXPECT_EQ(engine->learnChain(std::vector<Segment>{{"很", {"hen"}}, {"好", {"hao"}}}), Texts{});
  EXPECT_EQ(usage(*engine, "很好", "hen hao"), 0);
}

TEST(SegmentForLearning, SplitsIntoLexiconWordsAndSingleCharacters) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  struct Case {
    const char* text;
    Texts syllables;
    std::vector<Segment> expected;
  };
  const Case cases[] = {
      {"很好人", {"hen", "hao", "ren"}, {{"很", {"hen"}}, {"好", {"hao"}}, {"人", {"ren"}}}},
      {"中国人民",
       {"zhong", "guo", "ren", "min"},
       {{"中国", {"zhong", "guo"}}, {"人民", {"ren", "min"}}}},
      {"拟中国", {"ni", "zhong", "guo"}, {{"拟", {"ni"}}, {"中国", {"zhong", "guo"}}}},
      {"很拟", {"hen", "ni"}, {{"很", {"hen"}}, {"拟", {"ni"}}}},
      {"", {}, {}},
      {"很好", {"hen"}, {}},
      {"很", {"hen", "hao"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engine->segmentForLearning(c.text, c.syllables), c.expected);
  }
}

TEST(SegmentForLearning, PrefersTheSplitWithTheBestTotal) {
  TempFolder folder;
  // 研究生 beats 研究 + 生, and the pieces are at most four characters long.
  auto engine = makeEngine(folder, {{"研究生", {"yan", "jiu", "sheng"}, -4000},
                                    {"研究", {"yan", "jiu"}, -3000},
                                    {"生", {"sheng"}, -4000},
                                    {"研", {"yan"}, -5000},
                                    {"究", {"jiu"}, -5000},
                                    {"命", {"ming"}, -5000},
                                    {"生命", {"sheng", "ming"}, -3000},
                                    {"一二三四五", {"yi", "er", "san", "si", "wu"}, 0}});
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->segmentForLearning("研究生", Texts{"yan", "jiu", "sheng"}),
            (std::vector<Segment>{{"研究生", {"yan", "jiu", "sheng"}}}));
  EXPECT_EQ(engine->segmentForLearning("研究生命", Texts{"yan", "jiu", "sheng", "ming"}),
            (std::vector<Segment>{{"研究", {"yan", "jiu"}}, {"生命", {"sheng", "ming"}}}));
  EXPECT_EQ(engine->segmentForLearning("一二三四五", Texts{"yi", "er", "san", "si", "wu"}).size(),
            5u);
}

TEST(LearnFollow, RecordsTheLastAndFirstFourCharacters) {
  TempFolder folder;
  auto engine = makeLearningEngine(folder);
  ASSERT_NE(engine, nullptr);
  engine->learnFollow("我们中国人民", "很好的人民群众");
  engine->learnFollow("你", "好");
  EXPECT_EQ(engine->user().followers("中国人民"),
            (std::vector<UserLexicon::Follower>{{"很好的人", 1}}));
  EXPECT_EQ(engine->user().followers("你"), (std::vector<UserLexicon::Follower>{{"好", 1}}));
}

}  // namespace
}  // namespace torvik
