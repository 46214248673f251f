#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using tools::NgramEntry;
using tools::NgramEntryKind;
using ScoredPath = PinyinEngine::ScoredPath;
using Texts = std::vector<std::string>;

using test::backoffOf;
using test::pairOf;
using test::table;

// One edge per word, laid end to end.
ScoredPath pathOf(int64_t score, const Texts& words) {
  ScoredPath out{score, {}};
  int64_t at = 0;
  for (const auto& w : words) {
    out.path.push_back({.start = at, .end = at + 1, .word = w, .syllables = {"x"}, .score = 0});
    ++at;
  }
  return out;
}

std::vector<std::pair<std::string, int64_t>> summary(const std::vector<ScoredPath>& paths) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& p : paths) {
    std::string text;
    for (const auto& e : p.path) text += e.word;
    out.emplace_back(text, p.score);
  }
  return out;
}

// Character pairs give every trigram score here (no triple table entry matches), so each
// character's move is exactly its 4-gram entry (or back-off) against that pair.
class T9QuadRerank : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"甲", {"jia"}, -1000}});
    ASSERT_NE(engine_, nullptr);
    test::changeModels(*engine_, [&](ConversionModels& models) {
      models.charLM = table(folder_, "charlm.bin",
                            {pairOf("乙", "丙", -1000), pairOf("丙", "$", -500),
                             pairOf("好", "甲", -900), pairOf("甲", "乙", -800)});
      models.charTri = table(folder_, "chartri.bin", {pairOf("子丑", "寅", -10)});
      models.charQuad = table(folder_, "charquad.bin",
                              {pairOf("^甲乙", "丙", -1007), backoffOf("甲乙丙", -50),
                               pairOf("^你好", "甲", -880), pairOf("你好甲", "乙", -700)});
    });
    ASSERT_NE(engine_->models()->charLM, nullptr);
    ASSERT_NE(engine_->models()->charQuad, nullptr);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(T9QuadRerank, MovesEachPathByWeightedFourGramGain) {
  struct Case {
    const char* name;
    std::string context;
    Texts words;
    int64_t expected;
  };
  // The default weight is 0.4 × 0.5 = 0.2.
  const Case cases[] = {
      // 丙 after ^甲乙: -1007 against -1000; "$" after 甲乙丙: back-off -50 on top of the pair.
      {"no context", "", {"甲乙", "丙"}, 1000 + static_cast<int64_t>((-7 - 50) * 0.2)},
      // The first two characters never have a full history without context.
      {"two characters", "", {"甲", "乙"}, 1000},
      // 甲 after ^你好: -880 against -900; 乙 after 你好甲: -700 against -800; 丙 after 好甲乙 has
      // no 4-gram; "$" backs off by -50.
      {"two context characters", "你好", {"甲乙丙"}, 1000 + static_cast<int64_t>(70 * 0.2)},
      {"latin letter", "", {"甲乙", "丙", "x"}, 1000},
      {"digit", "", {"甲乙丙", "1"}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->setLeftContext(c.context);
    const auto out =
        engine_->nineKey().rerankT9Quad({pathOf(1000, c.words), pathOf(-50000, {"子"})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, pathOf(1000, c.words).path);
    EXPECT_EQ(out[0].score, c.expected);
  }
}

TEST_F(T9QuadRerank, TruncatesTheWeightedTotalTowardZero) {
  // Only 丙 moves: -7 × 0.2 = -1.4 loses 1, not 2, so the path ties its neighbour and keeps its
  // place.
  test::setModel(*engine_, &ConversionModels::charQuad,
                 table(folder_, "charquad7.bin", {pairOf("^甲乙", "丙", -1007)}));
  const auto out =
      engine_->nineKey().rerankT9Quad({pathOf(500, {"甲", "乙", "丙"}), pathOf(499, {"子"})});
  EXPECT_EQ(summary(out),
            (std::vector<std::pair<std::string, int64_t>>{{"甲乙丙", 499}, {"子", 499}}));
}

TEST_F(T9QuadRerank, SortsTheFirstTwelveAndSinksTheRest) {
  std::vector<ScoredPath> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(pathOf(100 - i, {"子"}));
  paths.push_back(pathOf(5000, {"丑"}));  // 13th: never rescored, whatever its score
  paths.push_back(pathOf(-20, {"寅"}));
  paths[11] = pathOf(200, {"甲乙", "丙"});  // rises to the front (gain -11 leaves 189)
  const auto out = engine_->nineKey().rerankT9Quad(paths);
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(summary({out[0]})[0], std::make_pair(std::string("甲乙丙"), int64_t{189}));
  for (int i = 1; i < 12; ++i) EXPECT_EQ(out[static_cast<size_t>(i)].score, 100 - (i - 1));
  EXPECT_EQ(summary({out[12], out[13]}), (std::vector<std::pair<std::string, int64_t>>{
                                             {"丑", 5000 - 1000000}, {"寅", -20 - 1000000}}));

  paths.pop_back();
  paths.pop_back();
  for (const auto& p : engine_->nineKey().rerankT9Quad(paths)) EXPECT_GT(p.score, 0);
}

TEST_F(T9QuadRerank, LeavesTheListAloneWhenItCannotRescore) {
  const std::vector<ScoredPath> two = {pathOf(1, {"子"}), pathOf(900, {"甲乙", "丙"})};
  struct Case {
    const char* name;
    std::function<void(PinyinEngine&)> setUp;
    std::vector<ScoredPath> paths;
  };
  const Case cases[] = {
      {"one path", [](PinyinEngine&) {}, {pathOf(900, {"甲乙", "丙"})}},
      {"no 4-gram table",
       [](PinyinEngine& e) { test::setModel(e, &ConversionModels::charQuad, nullptr); }, two},
      {"no character table",
       [](PinyinEngine& e) { test::setModel(e, &ConversionModels::charLM, nullptr); }, two},
      {"mix 0", [](PinyinEngine& e) { e.tuning().t9QuadRerankMix = 0; }, two},
      {"negative weight", [](PinyinEngine& e) { e.tuning().t9CharWeight = -0.4; }, two},
      {"NaN weight",
       [](PinyinEngine& e) {
         e.tuning().t9QuadRerankMix = std::numeric_limits<double>::quiet_NaN();
       },
       two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = test::makeEngine(folder_, {{"甲", {"jia"}, -1000}});
    ASSERT_NE(engine, nullptr);
    test::changeModels(*engine, [&](ConversionModels& models) {
      models.charLM = engine_->models()->charLM;
      models.charQuad = engine_->models()->charQuad;
    });
    c.setUp(*engine);
    EXPECT_EQ(engine->nineKey().rerankT9Quad(c.paths), c.paths);
  }
}

TEST_F(T9QuadRerank, NineKeyCharWeightOverridesThePlainOne) {
  engine_->tuning().charWeight = 100;
  engine_->tuning().t9CharWeight = 2.0;  // 2.0 × 0.5 = 1.0: the full gain of -57
  const auto out = engine_->nineKey().rerankT9Quad({pathOf(1000, {"甲乙丙"}), pathOf(0, {"子"})});
  EXPECT_EQ(out[0].score, 1000 - 57);
}

}  // namespace
}  // namespace torvik
