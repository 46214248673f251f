#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"

namespace torvik {
namespace {

using test::lettersOf;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using test::textsOf;
using Texts = std::vector<std::string>;

// Three syllables read "zhong guo ren": one two-syllable word, its one-syllable parts and
// weaker readings, and "zong", which an accented speaker may mean as "zhong".
class SentenceQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"中国", {"zhong", "guo"}, -4000},
                                   {"中", {"zhong"}, -3000},
                                   {"国", {"guo"}, -3000},
                                   {"人", {"ren"}, -3000},
                                   {"忠", {"zhong"}, -5000},
                                   {"果", {"guo"}, -5000},
                                   {"任", {"ren"}, -5000},
                                   {"宗", {"zong"}, -9000}});
    ASSERT_NE(engine_, nullptr);
    test::setModel(*engine_, &ConversionModels::bigram,
                   makeUnigrams(folder_, {{"中国", -4000},
                                          {"人", -3000},
                                          {"中", -3000},
                                          {"国", -3200},
                                          {"忠", -5000},
                                          {"果", -5200},
                                          {"任", -5000}}));
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(SentenceQuery, ListsTheSentenceItsAlternativeThenLongerAndShorterWords) {
  const auto result = engine_->queryExact("zhongguoren");
  // The decoder's other paths repeat 中国人 through other splits: those copies take no slot.
  EXPECT_EQ(textsOf(result.candidates), (Texts{"中国人", "中国任", "中国", "中", "忠", "宗"}));
  ASSERT_FALSE(result.candidates.empty());
  const Candidate& sentence = result.candidates.front();
  EXPECT_EQ(sentence.kind, Candidate::Kind::sentence);
  EXPECT_EQ(sentence.consumed, 11);
  EXPECT_EQ(sentence.syllables, (Texts{"zhong", "guo", "ren"}));
  EXPECT_EQ(sentence.comment, std::nullopt);
  EXPECT_EQ(result.candidates[2].consumed, 8);
  EXPECT_EQ(result.candidates[2].kind, Candidate::Kind::word);
  EXPECT_EQ(result.candidates[5].comment, "纠错");
  EXPECT_EQ(result.preedit, "zhong'guo'ren");
  ASSERT_TRUE(result.bestScore.has_value());
}

TEST_F(SentenceQuery, HoldsTheLiteralSentenceBackForItsOwnPosition) {
  engine_->tuning().altSentences = 0;
  engine_->tuning().fullAlternativeCandidates = 0;
  struct Case {
    const char* input;
    bool keep;
    int64_t position;
    Texts expected;
  };
  // The best reading of "zong" is the accented "zhong"; 宗国人 spells the letters as typed. It
  // goes to the literal position, but never above the first correction.
  const Case cases[] = {
      {"zongguoren", true, 2, {"中国人", "中国", "宗国人", "中", "宗", "忠"}},
      {"zongguoren", true, 0, {"中国人", "中国", "宗国人", "中", "宗", "忠"}},
      {"zongguoren", true, 4, {"中国人", "中国", "中", "宗", "宗国人", "忠"}},
      {"zongguoren", true, 40, {"中国人", "中国", "中", "宗", "忠", "宗国人"}},
      {"zongguoren", false, 2, {"中国人", "中国", "中", "宗", "忠"}},
      // A literal best path holds nothing back.
      {"zhongguoren", true, 2, {"中国人", "中国", "中", "忠", "宗"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " position " + std::to_string(c.position));
    engine_->tuning().keepLiteralSentence = c.keep;
    engine_->tuning().literalSentencePosition = c.position;
    EXPECT_EQ(textsOf(engine_->queryExact(c.input).candidates), c.expected);
  }
}

TEST_F(SentenceQuery, AlternativesCountOnlyWhatIsAdded) {
  engine_->tuning().fullAlternativeCandidates = 0;
  struct Case {
    int64_t altSentences;
    int64_t margin;
    Texts expected;
  };
  const Case cases[] = {
      {2, 5000, {"中国人", "中国任", "中国", "中", "忠", "宗"}},
      {1, 5000, {"中国人", "中国任", "中国", "中", "忠", "宗"}},
      {0, 5000, {"中国人", "中国", "中", "忠", "宗"}},
      {-1, 5000, {"中国人", "中国", "中", "忠", "宗"}},
      // 中国任 scores 2000 below the best.
      {2, 1999, {"中国人", "中国", "中", "忠", "宗"}},
      {2, 2000, {"中国人", "中国任", "中国", "中", "忠", "宗"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.altSentences) + " within " + std::to_string(c.margin));
    engine_->tuning().altSentences = c.altSentences;
    engine_->tuning().altSentenceMargin = c.margin;
    EXPECT_EQ(textsOf(engine_->queryExact("zhongguoren").candidates), c.expected);
  }
}

TEST_F(SentenceQuery, ResetsTheDecoderStateItUsed) {
  // The same decode run by hand leaves typo side paths behind; the query must not.
  DecodeContext ctx;
  const auto letters = lettersOf("zongguoren");
  const auto lattice = engine_->buildLattice(ctx, engine_->caches(), letters, {});
  ASSERT_FALSE(engine_->viterbiPaths(ctx, engine_->caches(), lattice.edges, 10).empty());
  ASSERT_FALSE(ctx.typoSidePaths.empty());

  for (const char* input : {"zongguoren", "zgr"}) {
    SCOPED_TRACE(input);
    ctx.abbrHeavy = true;
    ctx.typoSidePaths.push_back({});
    (void)engine_->queryExact(ctx, input);
    EXPECT_FALSE(ctx.abbrHeavy);
    EXPECT_TRUE(ctx.typoSidePaths.empty());
  }
}

TEST(QueryExact, InputWithoutLettersGivesTheEmptyResult) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"中", {"zhong"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (const char* input : {"", "'", "''", "-"}) {
    SCOPED_TRACE(input);
    const auto result = engine->queryExact(input);
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_EQ(result.preedit, "");
    EXPECT_EQ(result.bestScore, std::nullopt);
  }
}

TEST(QueryExact, TwoSyllablesOrALongSentenceGetNoAlternatives) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000},
                                    {"泥", {"ni"}, -3200},
                                    {"好", {"hao"}, -3000},
                                    {"号", {"hao"}, -3200},
                                    {"吗", {"ma"}, -3000},
                                    {"马", {"ma"}, -3200},
                                    {"我", {"wo"}, -3000},
                                    {"们", {"men"}, -3000}});
  ASSERT_NE(engine, nullptr);
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"你", -3000},
                                       {"泥", -3100},
                                       {"好", -3000},
                                       {"号", -3100},
                                       {"吗", -3000},
                                       {"马", -3100}}));
  engine->tuning().latticeTypos = false;
  engine->tuning().fullAlternativeCandidates = 0;
  struct Case {
    const char* input;
    Texts head;  // the leading candidates, up to the first word
  };
  const Case cases[] = {
      // Only two syllables: the sentence alone.
      {"nihao", {"你好", "你"}},
      // Three: the sentence and two alternatives.
      {"nihaoma", {"你好吗", "你号吗", "你好马", "你"}},
      // Five characters stand alone.
      {"nihaomawomen", {"你好吗我们", "你"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto texts = textsOf(engine->queryExact(c.input).candidates);
    ASSERT_GE(texts.size(), c.head.size());
    EXPECT_EQ(Texts(texts.begin(), texts.begin() + std::ssize(c.head)), c.head);
  }
}

// Two syllables with five whole-input words that the decoder ranks below two-character splits.
class FullAlternativeQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"中国", {"zhong", "guo"}, -4500},
                                   {"种过", {"zhong", "guo"}, -4600},
                                   {"众国", {"zhong", "guo"}, -4700},
                                   {"重果", {"zhong", "guo"}, -4800},
                                   {"终过", {"zhong", "guo"}, -4900},
                                   {"钟", {"zhong"}, -1000},
                                   {"盅", {"zhong"}, -1500},
                                   {"锅", {"guo"}, -1000},
                                   {"果", {"guo"}, -1600}});
    ASSERT_NE(engine_, nullptr);
    test::setModel(
        *engine_, &ConversionModels::bigram,
        makeUnigrams(folder_, {{"钟", -1000}, {"盅", -1500}, {"锅", -1000}, {"果", -1600}}));
    engine_->tuning().latticeTypos = false;
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(FullAlternativeQuery, PlacesTheOtherSplitsAfterFourWholeWordEdges) {
  // Each whole-input word starts the lattice twice (its exact and its abbreviated reading), and
  // every edge counts: the splits come after 中国 and 种过.
  struct Case {
    int64_t count;
    Texts expected;
  };
  const Case cases[] = {
      {2, {"钟锅", "中国", "种过", "盅锅", "钟果", "众国", "重果", "终过", "钟", "盅"}},
      {1, {"钟锅", "中国", "种过", "盅锅", "众国", "重果", "终过", "钟", "盅"}},
      {0, {"钟锅", "中国", "种过", "众国", "重果", "终过", "钟", "盅"}},
      {-3, {"钟锅", "中国", "种过", "众国", "重果", "终过", "钟", "盅"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    engine_->tuning().fullAlternativeCandidates = c.count;
    EXPECT_EQ(textsOf(engine_->queryExact("zhongguo").candidates), c.expected);
  }
}

TEST_F(FullAlternativeQuery, FollowFewerWholeWordsAndNeedNoLeftContext) {
  auto fewer = makeEngine(folder_, {{"中国", {"zhong", "guo"}, -4500},
                                    {"钟", {"zhong"}, -1000},
                                    {"盅", {"zhong"}, -1500},
                                    {"锅", {"guo"}, -1000}});
  ASSERT_NE(fewer, nullptr);
  test::setModel(*fewer, &ConversionModels::bigram, engine_->models()->bigram);
  fewer->tuning().latticeTypos = false;
  EXPECT_EQ(textsOf(fewer->queryExact("zhongguo").candidates),
            (Texts{"钟锅", "中国", "盅锅", "钟", "盅"}));

  engine_->setLeftContext("我们的");
  EXPECT_EQ(textsOf(engine_->queryExact("zhongguo").candidates),
            (Texts{"钟锅", "中国", "种过", "众国", "重果", "终过", "钟", "盅"}));
}

TEST_F(FullAlternativeQuery, RequestSwitchesActAsTheirTuningValuesForThatQueryOnly) {
  engine_->tuning().latticeTypos = true;
  struct Case {
    const char* name;
    bool typoEdges;
    bool alternatives;
    std::function<void(PinyinEngine&)> tune;
  };
  const Case cases[] = {
      {"both", true, true, [](PinyinEngine&) {}},
      {"no typo edges", false, true, [](PinyinEngine& e) { e.tuning().latticeTypos = false; }},
      {"no alternatives", true, false,
       [](PinyinEngine& e) { e.tuning().fullAlternativeCandidates = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* input : {"zhongguo", "zhonggou"}) {
      SCOPED_TRACE(input);
      QueryRequest request{
          .input = input, .typoEdges = c.typoEdges, .alternatives = c.alternatives};
      const auto asked = engine_->query(request);
      EXPECT_FALSE(asked.cancelled);
      const EngineTuning tuning = engine_->tuning();
      c.tune(*engine_);
      const auto tuned = engine_->query(input);
      engine_->tuning() = tuning;
      EXPECT_EQ(textsOf(asked.result.candidates), textsOf(tuned.candidates));
      EXPECT_EQ(asked.result.bestScore, tuned.bestScore);
    }
  }
  // The switches matter here, and they hold for their own request only.
  EXPECT_NE(textsOf(engine_->query({.input = "zhongguo", .alternatives = false}).result.candidates),
            textsOf(engine_->query("zhongguo").candidates));
  EXPECT_NE(textsOf(engine_->query({.input = "zhonggou", .typoEdges = false}).result.candidates),
            textsOf(engine_->query("zhonggou").candidates));
}

TEST(QueryRequest, OutcomeSaysWhetherItsTokenStoppedIt) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"日期", {"ri", "qi"}, -3000}, {"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setTimeZone("UTC");
  engine->setClock([] { return 1714698300.0; });
  auto cancelled = std::make_shared<EngineCancellationToken>();
  cancelled->cancel();
  for (const auto mode : {QueryRequest::Mode::pinyin, QueryRequest::Mode::nineKey}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string input = mode == QueryRequest::Mode::pinyin ? "rq" : "64";
    const auto stopped = engine->query({.input = input, .mode = mode, .cancellation = cancelled});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.result.candidates.empty());
    EXPECT_TRUE(stopped.t9Choices.empty());

    // Another request is not touched by that token, nor is a plain query: the engine keeps none.
    const auto ran = engine->query({.input = input,
                                    .mode = mode,
                                    .cancellation = std::make_shared<EngineCancellationToken>()});
    EXPECT_FALSE(ran.cancelled);
    EXPECT_FALSE(ran.result.candidates.empty());
    if (mode == QueryRequest::Mode::pinyin) {
      EXPECT_FALSE(engine->query(input).candidates.empty());
    } else {
      EXPECT_FALSE(engine->queryT9Base(input).candidates.empty());
    }
  }
}

TEST(QueryRequest, NineKeyRequestAnswersTheNineKeyQueryAndItsStrip) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}, {"你好", {"ni", "hao"}, -5000}});
  ASSERT_NE(engine, nullptr);
  const auto outcome = engine->query({.input = "64", .mode = QueryRequest::Mode::nineKey});
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(textsOf(outcome.result.candidates), textsOf(engine->queryT9Base("64").candidates));
  EXPECT_EQ(outcome.result.preedit, engine->queryT9Base("64").preedit);
  EXPECT_FALSE(outcome.t9Choices.empty());
  EXPECT_EQ(outcome.t9Choices, engine->t9PinyinChoices("64"));
}

TEST(QueryExact, TakesTheDecodersSingleWordForAbbreviatedInput) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"中国人民", {"zhong", "guo", "ren", "min"}, -6000},
                                    {"中国", {"zhong", "guo"}, -4000},
                                    {"中", {"zhong"}, -3000}});
  ASSERT_NE(engine, nullptr);
  test::setModel(*engine, &ConversionModels::bigram,
                 makeUnigrams(folder, {{"中国人民", -5000}, {"中国", -4000}, {"中", -3000}}));
  const auto letters = lettersOf("zgrm");

  // What the decoder makes of the word while the input counts as abbreviated.
  DecodeContext ctx;
  ctx.abbrHeavy = true;
  const auto lattice = engine->buildLattice(ctx, engine->caches(), letters, {});
  const auto paths = engine->viterbiPaths(ctx, engine->caches(), lattice.edges, 4);
  ASSERT_FALSE(paths.empty());
  ASSERT_EQ(paths.front().path.size(), 1u);
  const int64_t decoded = paths.front().path.front().score;
  int64_t listed = 0;
  for (const auto& edge : lattice.edges.front()) {
    if (edge.word == "中国人民") listed = edge.score;
  }
  ASSERT_NE(decoded, listed);

  struct Case {
    bool fromLM;
    int64_t minLetters;
    int64_t expectedScore;
  };
  const Case cases[] = {{true, 4, decoded}, {false, 4, listed}, {true, 5, listed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromLM) + " " + std::to_string(c.minLetters));
    engine->tuning().singleWordFromLM = c.fromLM;
    engine->tuning().singleWordMinLetters = c.minLetters;
    const auto result = engine->queryExact("zgrm");
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates.front().text, "中国人民");
    EXPECT_EQ(result.candidates.front().kind, Candidate::Kind::word);
    EXPECT_EQ(result.candidates.front().consumed, 4);
    EXPECT_EQ(result.candidates.front().score, c.expectedScore);
  }
}

TEST(Query, CancelledRequestGivesTheEmptyResult) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"日期", {"ri", "qi"}, -3000}});
  ASSERT_NE(engine, nullptr);
  engine->setTimeZone("UTC");
  auto token = std::make_shared<EngineCancellationToken>();
  engine->setClock([] { return 1714698300.0; });

  const auto whole = engine->query({.input = "rq", .cancellation = token});
  EXPECT_FALSE(whole.cancelled);
  EXPECT_FALSE(whole.result.candidates.empty());

  // Cancelled while the query ran (the clock is read among the last insertions): everything
  // computed is dropped.
  engine->setClock([token] {
    token->cancel();
    return 1714698300.0;
  });
  const auto during = engine->query({.input = "rq", .cancellation = token});
  EXPECT_TRUE(during.cancelled);
  EXPECT_TRUE(during.result.candidates.empty());
  EXPECT_EQ(during.result.preedit, "");
  EXPECT_EQ(during.result.bestScore, std::nullopt);

  // Cancelled before: nothing is looked up at all.
  engine->clearCache();
  auto early = std::make_shared<EngineCancellationToken>();
  early->cancel();
  const auto before = engine->query({.input = "riqi", .cancellation = early});
  EXPECT_TRUE(before.cancelled);
  EXPECT_TRUE(before.result.candidates.empty());
  EXPECT_TRUE(engine->caches().exactCache.empty());
  // The exact query shows nothing built on a lattice the cancellation cut short.
  DecodeContext ctx(early);
  const auto exact = engine->queryExact(ctx, "riqi");
  EXPECT_TRUE(ctx.cancelled());
  EXPECT_TRUE(exact.candidates.empty());
  EXPECT_EQ(exact.preedit, "");

  // Without a token nothing cancels the request.
  const auto free = engine->query("riqi");
  EXPECT_FALSE(free.candidates.empty());
}

TEST(Query, PostStagesRunInTheirFixedOrder) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"中", {"zhong"}, -3000}});
  ASSERT_NE(engine, nullptr);
  Texts names;
  for (const auto& stage : engine->postStages()) names.push_back(stage.name);
  EXPECT_EQ(names, (Texts{"learnedRank", "english", "names", "wetypeOrder"}));
  EXPECT_EQ(&engine->postStages(), &engine->postStages());
}

// "area" reads as a, re, a: an English word, and the reading of a listed name.
class StagedQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeQueryEngine(folder_, {.entries = {{"阿", {"a"}, -3000},
                                                          {"热", {"re"}, -3000},
                                                          {"好", {"hao"}, -3000},
                                                          {"看", {"kan"}, -3000}},
                                              .englishWords = {"area", "ok"},
                                              .namesText = "阿瑞雅\ta re a\t900\n"
                                                           "郝侃\thao kan\t900\n"});
    ASSERT_NE(engine_, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(StagedQuery, DisabledStagesAreSkippedAndTheOthersKeepTheirOrder) {
  struct Case {
    std::set<std::string> disabled;
    const char* input;
    const char* first;
    int64_t namePosition;  // where 阿瑞雅 or 郝侃 stands; -1 when absent
  };
  const Case cases[] = {
      // The English word goes first, and the name stage then leaves an English-led list alone.
      {{}, "area", "area", -1},
      {{"wetypeT9Order"}, "area", "area", -1},
      {{"learnedRank", "wetypeOrder"}, "area", "area", -1},
      {{"english"}, "area", nullptr, 2},
      {{"names"}, "area", "area", -1},
      {{"english", "names"}, "area", nullptr, -1},
      {{}, "haokan", nullptr, 2},
      {{"names"}, "haokan", nullptr, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " without " + std::to_string(c.disabled.size()));
    engine_->tuning().disabledStages = c.disabled;
    const auto result = engine_->query(c.input);
    const auto texts = textsOf(result.candidates);
    ASSERT_FALSE(texts.empty());
    if (c.first) {
      EXPECT_EQ(texts.front(), c.first);
    }
    const std::string name = std::string(c.input) == "area" ? "阿瑞雅" : "郝侃";
    const auto at = std::find(texts.begin(), texts.end(), name);
    if (c.namePosition < 0) {
      EXPECT_EQ(at, texts.end());
    } else {
      EXPECT_EQ(at - texts.begin(), c.namePosition);
    }
  }
}

TEST_F(StagedQuery, StagesSeeTheInputAsTyped) {
  struct Case {
    const char* input;
    bool acronymFirst;
  };
  // The acronym table answers only to plain lower-case letters without apostrophes.
  const Case cases[] = {{"ok", true}, {"o'k", false}, {"Ok", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto texts = textsOf(engine_->query(c.input).candidates);
    EXPECT_EQ(!texts.empty() && texts.front() == "OK", c.acronymFirst);
  }
}

}  // namespace
}  // namespace torvik
