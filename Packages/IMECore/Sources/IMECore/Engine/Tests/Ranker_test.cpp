#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/RankFeatures.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"
#include "tools/nlm/NeuralLMWriter.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::makeUnigrams;
using test::resultOf;
using test::TempFolder;
using test::textsOf;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;

Candidate make(std::string text, int64_t consumed, Kind kind = Kind::word, int64_t score = 0,
               std::vector<std::string> syllables = {},
               std::optional<std::string> comment = std::nullopt) {
  Candidate c(std::move(text), consumed, std::move(syllables), kind, score);
  c.comment = std::move(comment);
  return c;
}

// The value of the feature called `name` in `vector`.
double feature(const RankFeatures::Vector& vector, std::string_view name) {
  const auto& names = RankFeatures::names();
  const auto found = std::ranges::find(names, name);
  EXPECT_NE(found, names.end()) << name;
  if (found == names.end()) return std::nan("");
  return vector[static_cast<size_t>(found - names.begin())];
}

// Fifteen weights, 0 except the named ones.
std::vector<double> weightsOn(std::initializer_list<std::pair<std::string_view, double>> set) {
  std::vector<double> weights(RankFeatures::kCount, 0.0);
  const auto& names = RankFeatures::names();
  for (const auto& [name, value] : set) {
    const auto found = std::ranges::find(names, name);
    EXPECT_NE(found, names.end()) << name;
    if (found != names.end()) weights[static_cast<size_t>(found - names.begin())] = value;
  }
  return weights;
}

void expectAllFinite(const std::vector<RankFeatures::Vector>& vectors) {
  for (size_t i = 0; i < vectors.size(); ++i) {
    for (size_t j = 0; j < RankFeatures::kCount; ++j) {
      EXPECT_TRUE(std::isfinite(vectors[i][j]))
          << "candidate " << i << " feature " << RankFeatures::names()[j];
    }
  }
}

class RankFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(
        folder_, {{"你好", {"ni", "hao"}, -3000}, {"你", {"ni"}, -2000}, {"好", {"hao"}, -2000}});
    ASSERT_NE(engine_, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(RankFeaturesTest, EmptyListGivesNoVectors) {
  EXPECT_TRUE(RankFeatures::compute({}, *engine_).empty());
}

TEST_F(RankFeaturesTest, CandidateFieldsBecomeFeatures) {
  struct Case {
    const char* name;
    std::vector<Candidate> list;
    size_t at;
    const char* feature;
    double expected;
  };
  const std::vector<Candidate> four = {make("你好", 5), make("你", 5), make("好", 5),
                                       make("你你", 5)};
  const Case cases[] = {
      {"first position", four, 0, "r0", 1},
      {"first is not second", four, 0, "r1", 0},
      {"second position", four, 1, "r1", 1},
      {"third position", four, 2, "r2", 1},
      {"fourth has no position flag", four, 3, "r2", 0},
      {"log rank of the first", four, 0, "logRank", 0},
      {"log rank of the fourth", four, 3, "logRank", std::log(4.0)},
      {"characters of Chinese text", four, 0, "chars", 2},
      {"characters are grapheme clusters", {make("👍🏽a", 5, Kind::emoji)}, 0, "chars", 2},
      {"sentence kind", {make("你好", 5, Kind::sentence)}, 0, "sentence", 1},
      {"sentence is not word", {make("你好", 5, Kind::sentence)}, 0, "word", 0},
      {"word kind", {make("你好", 5, Kind::word)}, 0, "word", 1},
      {"english kind", {make("hello", 5, Kind::english)}, 0, "english", 1},
      {"raw kind sets no kind flag", {make("nihao", 5, Kind::raw)}, 0, "word", 0},
      {"typo correction mark", {make("你好", 5, Kind::word, 0, {}, "纠错")}, 0, "correction", 1},
      {"another comment", {make("你好", 5, Kind::word, 0, {}, "纠")}, 0, "correction", 0},
      {"no comment", {make("你好", 5)}, 0, "correction", 0},
      {"built-in under its reading",
       {make("你好", 5, Kind::word, 0, {"ni", "hao"})},
       0,
       "builtin",
       1},
      {"built-in word under another reading",
       {make("你好", 5, Kind::word, 0, {"ni", "hai"})},
       0,
       "builtin",
       0},
      {"built-in word without syllables", {make("你好", 5)}, 0, "builtin", 0},
      {"unknown word", {make("您好", 5, Kind::word, 0, {"nin", "hao"})}, 0, "builtin", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto vectors = RankFeatures::compute(c.list, *engine_);
    ASSERT_EQ(vectors.size(), c.list.size());
    EXPECT_DOUBLE_EQ(feature(vectors[c.at], c.feature), c.expected);
  }
}

TEST_F(RankFeaturesTest, ScoreIsTheClampedGapToTheFirstCandidate) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    int64_t first;
    int64_t other;
    double expected;
  };
  const Case cases[] = {
      {"below by 40000", 1000, -39000, -30},
      {"above by 40000", -1000, 39000, 30},
      {"below by 1500", 0, -1500, -1.5},
      {"above by 2999 keeps the fraction", 1, 3000, 2.999},
      {"exactly 30000 below", 0, -30000, -30},
      {"gap beyond the integer range", kMax, kMin, -30},
      {"gap beyond the integer range upwards", kMin, kMax, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Candidate> list = {make("你", 5, Kind::word, c.first),
                                         make("好", 5, Kind::word, c.other)};
    const auto vectors = RankFeatures::compute(list, *engine_);
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_DOUBLE_EQ(feature(vectors[0], "score"), 0);
    EXPECT_DOUBLE_EQ(feature(vectors[1], "score"), c.expected);
    expectAllFinite(vectors);
  }
}

TEST_F(RankFeaturesTest, UnigramsAreGapsToTheBestKnownOne) {
  test::setModel(*engine_, &ConversionModels::bigram,
                 makeUnigrams(folder_, {{"你好", 2000}, {"你", 500}, {"好", -31000}}));
  ASSERT_NE(engine_->models()->bigram, nullptr);
  struct Case {
    const char* name;
    Texts texts;
    std::vector<double> uni;
    std::vector<double> missing;
  };
  const Case cases[] = {
      {"best known is 0, others below it", {"你", "你好", "好"}, {-1.5, 0, -30}, {0, 0, 0}},
      {"unknown gets 0 and the missing flag", {"您", "你"}, {0, 0}, {1, 0}},
      {"none known", {"您", "嗯"}, {0, 0}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Candidate> list;
    for (const auto& text : c.texts) list.push_back(make(text, 5));
    const auto vectors = RankFeatures::compute(list, *engine_);
    ASSERT_EQ(vectors.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(c.texts[i]);
      EXPECT_DOUBLE_EQ(feature(vectors[i], "uni"), c.uni[i]);
      EXPECT_DOUBLE_EQ(feature(vectors[i], "uniMissing"), c.missing[i]);
    }
  }
}

TEST_F(RankFeaturesTest, WithoutWordTableEveryUnigramIsMissing) {
  const auto vectors = RankFeatures::compute(std::vector{make("你好", 5), make("你", 5)}, *engine_);
  ASSERT_EQ(vectors.size(), 2u);
  for (const auto& v : vectors) {
    EXPECT_DOUBLE_EQ(feature(v, "uni"), 0);
    EXPECT_DOUBLE_EQ(feature(v, "uniMissing"), 1);
  }
}

TEST_F(RankFeaturesTest, NeuralFeaturesAreZeroWithoutAModel) {
  const auto vectors =
      RankFeatures::compute(std::vector{make("你好", 5), make("你", 5), make("好", 5)}, *engine_);
  ASSERT_EQ(vectors.size(), 3u);
  for (const auto& v : vectors) {
    EXPECT_DOUBLE_EQ(feature(v, "nlmF"), 0);
    EXPECT_DOUBLE_EQ(feature(v, "nlmB"), 0);
  }
}

// A random model written by the real writer into `folder` as `name`, opened by the real reader.
std::shared_ptr<NeuralLM> writeRandomModel(const TempFolder& folder, std::string_view name,
                                           uint64_t seed, std::optional<double> scale = {}) {
  tools::RandomNeuralLMOptions options;
  options.vocabularySize = 12;
  options.seed = seed;
  options.scale = scale;
  auto model = tools::randomNeuralLM(options);
  EXPECT_TRUE(model.has_value());
  if (!model) return nullptr;
  const auto path = folder / name;
  auto written = tools::writeNeuralLM(path, *model);
  EXPECT_TRUE(written.has_value());
  auto lm = NeuralLM::open(path);
  EXPECT_NE(lm, nullptr);
  return lm;
}

TEST_F(RankFeaturesTest, NeuralFeaturesAreLogProbGapsToTheBest) {
  // The sample vocabulary's characters start at U+4E00: 一 丁 丂 七 丄 丅 丆 万.
  const Texts texts = {"一丁", "七", "万丈", "丁一丁七", "好"};
  test::changeModels(*engine_, [&](ConversionModels& models) {
    models.nlm = writeRandomModel(folder_, "nlm.bin", 7, 3.0);
    models.nlmBack = writeRandomModel(folder_, "nlm_rev.bin", 11, 3.0);
  });
  ASSERT_NE(engine_->models()->nlm, nullptr);
  ASSERT_NE(engine_->models()->nlmBack, nullptr);

  // Separate readers of the same files give the expected log-probabilities.
  auto forwardLM = NeuralLM::open(folder_ / "nlm.bin");
  auto backwardLM = NeuralLM::open(folder_ / "nlm_rev.bin");
  ASSERT_NE(forwardLM, nullptr);
  ASSERT_NE(backwardLM, nullptr);
  Texts reversed;
  for (const auto& t : texts) {
    auto chars = text::characters(t);
    std::ranges::reverse(chars);
    std::string r;
    for (const auto& ch : chars) r += ch;
    reversed.push_back(r);
  }
  NeuralLM::StateCache forwardStates;
  NeuralLM::StateCache backwardStates;
  const auto forward = forwardLM->logProbs(texts, forwardStates);
  const auto backward = backwardLM->logProbs(reversed, backwardStates);
  std::vector<int64_t> f;
  std::vector<int64_t> b;
  for (size_t i = 0; i < texts.size(); ++i) {
    f.push_back(PinyinEngine::truncatedInt(forward[i] * 1000));
    b.push_back(PinyinEngine::truncatedInt(backward[i] * 1000));
  }
  const int64_t fMax = std::ranges::max(f);
  const int64_t bMax = std::ranges::max(b);
  ASSERT_NE(std::ranges::min(f), fMax) << "the fixture needs texts the model tells apart";

  std::vector<Candidate> list;
  for (const auto& t : texts) list.push_back(make(t, 5));
  const auto vectors = RankFeatures::compute(list, *engine_);
  ASSERT_EQ(vectors.size(), texts.size());
  expectAllFinite(vectors);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // One unit of truncation either way if the engine batches differently.
    EXPECT_NEAR(feature(vectors[i], "nlmF"),
                std::max(static_cast<double>(f[i] - fMax) / 1000.0, -30.0), 0.0011);
    EXPECT_NEAR(feature(vectors[i], "nlmB"),
                std::max(static_cast<double>(b[i] - bMax) / 1000.0, -30.0), 0.0011);
  }
}

TEST_F(RankFeaturesTest, NeuralFeaturesStayFiniteWithADamagedModel) {
  // Weights near the float limit overflow inside the model, so its scores are not finite.
  test::changeModels(*engine_, [&](ConversionModels& models) {
    models.nlm = writeRandomModel(folder_, "nlm.bin", 3, 3.0e38);
    models.nlmBack = writeRandomModel(folder_, "nlm_rev.bin", 5, 3.0e38);
  });
  ASSERT_NE(engine_->models()->nlm, nullptr);
  const auto vectors =
      RankFeatures::compute(std::vector{make("一丁", 5), make("七", 5), make("万丈", 5)}, *engine_);
  ASSERT_EQ(vectors.size(), 3u);
  expectAllFinite(vectors);
  for (const auto& v : vectors) {
    EXPECT_LE(feature(v, "nlmF"), 0);
    EXPECT_GE(feature(v, "nlmF"), -30);
    EXPECT_LE(feature(v, "nlmB"), 0);
    EXPECT_GE(feature(v, "nlmB"), -30);
  }
}

class LearnedRanker : public RankFeaturesTest {};

TEST_F(LearnedRanker, LeavesTheOrderWithoutFifteenFiniteWeights) {
  const auto chars = weightsOn({{"chars", 1}});
  auto fourteen = chars;
  fourteen.pop_back();
  auto sixteen = chars;
  sixteen.push_back(0);
  auto nan = chars;
  nan[0] = std::nan("");
  auto infinite = chars;
  infinite[1] = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {"empty", {}},         {"fourteen", fourteen},           {"sixteen", sixteen},
      {"a NaN weight", nan}, {"an infinite weight", infinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().rankerWeights = c.weights;
    auto result = resultOf({make("你", 5), make("你好", 5), make("你好你好", 5)}, "ni'hao");
    result.bestScore = 42;
    engine_->applyLearnedRanker(result, "nihao");
    EXPECT_EQ(textsOf(result.candidates), (Texts{"你", "你好", "你好你好"}));
    EXPECT_EQ(result.preedit, "ni'hao");
    EXPECT_EQ(result.bestScore, 42);
  }
}

TEST_F(LearnedRanker, ReordersEligibleCandidatesByWeightedFeatures) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::vector<Candidate> list;
    int64_t window = 8;
    const char* raw = "nihao";
    Texts expected;
  };
  const Case cases[] = {
      {"longest first",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("你好", 5), make("你好你好", 5)},
       8,
       "nihao",
       {"你好你好", "你好", "你"}},
      {"shortest first",
       weightsOn({{"chars", -1}}),
       {make("你好你好", 5), make("你", 5), make("你好", 5)},
       8,
       "nihao",
       {"你", "你好", "你好你好"}},
      {"equal scores keep their order",
       weightsOn({{"chars", 1}}),
       {make("好你", 5), make("你", 5), make("你好", 5), make("好好", 5)},
       8,
       "nihao",
       {"好你", "你好", "好好", "你"}},
      {"all-zero weights change nothing",
       weightsOn({}),
       {make("你", 5), make("你好", 5), make("你好你好", 5)},
       8,
       "nihao",
       {"你", "你好", "你好你好"}},
      {"emoji, partial and late candidates keep their places",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("😀", 5, Kind::emoji), make("你好你好", 5), make("你好好", 2),
        make("你好", 5), make("好好好好好", 5)},
       5,
       "nihao",
       {"你好你好", "😀", "你好", "你好好", "你", "好好好好好"}},
      {"one eligible candidate in the window",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("😀", 5, Kind::emoji), make("你好", 5)},
       2,
       "nihao",
       {"你", "😀", "你好"}},
      {"only one candidate consumes the whole input",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("你好", 2), make("你好好", 3)},
       8,
       "nihao",
       {"你", "你好", "你好好"}},
      {"negative window",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("你好", 5)},
       -1,
       "nihao",
       {"你", "你好"}},
      {"window of one",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("你好", 5)},
       1,
       "nihao",
       {"你", "你好"}},
      {"apostrophes are not input units",
       weightsOn({{"chars", 1}}),
       {make("西", 4), make("西安", 4)},
       8,
       "xi'an",
       {"西安", "西"}},
      {"upper-case input",
       weightsOn({{"chars", 1}}),
       {make("你", 5), make("你好", 5)},
       8,
       "NiHao",
       {"你好", "你"}},
      {"english flag",
       weightsOn({{"english", 5}}),
       {make("你好", 5), make("hello", 5, Kind::english)},
       8,
       "hello",
       {"hello", "你好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().rankerWeights = c.weights;
    engine_->tuning().rankerWindow = c.window;
    auto result = resultOf(c.list);
    engine_->applyLearnedRanker(result, c.raw);
    EXPECT_EQ(textsOf(result.candidates), c.expected);
  }
}

TEST_F(LearnedRanker, FeaturesAreRelativeToTheFirstEligibleCandidate) {
  // The list opens with an emoji and holds a candidate that covers part of the input only. Were
  // positions and the score baseline taken from the whole list, neither weight would move anything.
  struct Case {
    const char* name;
    std::vector<double> weights;
    Texts expected;
  };
  const Case cases[] = {
      {"r0 marks the first eligible", weightsOn({{"r0", -1}}), {"😀", "你好", "你好好", "嗯", "你"}},
      {"score gap is taken from it",
       weightsOn({{"score", 1}}),
       {"😀", "你好好", "你", "嗯", "你好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().rankerWeights = c.weights;
    auto result = resultOf({make("😀", 5, Kind::emoji, 90000), make("你", 5, Kind::word, 0),
                            make("你好", 5, Kind::word, -2000), make("嗯", 3, Kind::word, 9000),
                            make("你好好", 5, Kind::word, 1000)});
    engine_->applyLearnedRanker(result, "nihao");
    EXPECT_EQ(textsOf(result.candidates), c.expected);
  }
}

TEST_F(LearnedRanker, ACandidateWithoutAUsableScoreGoesLast) {
  // 1e308 per character overflows to +infinity for two characters, and a score gap of 30 at
  // -1e308 gives -infinity: their sum is NaN, which must not scramble the order.
  engine_->tuning().rankerWeights = weightsOn({{"chars", 1e308}, {"score", -1e308}});
  auto result = resultOf({make("你", 5, Kind::word, 0), make("你好", 5, Kind::word, 30000),
                          make("好", 5, Kind::word, 0)});
  engine_->applyLearnedRanker(result, "nihao");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"你", "好", "你好"}));
}

}  // namespace
}  // namespace torvik
