#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "IMECore/Engine/Tests/EngineFixture.h"

namespace torvik {
namespace {

using test::lettersOf;
using test::makeEngine;
using test::TempFolder;
using Words = std::vector<std::string>;
using Keys = std::set<std::string>;

// Each edge as "word start-end score", with " late N", " penalty N" and " side" when set.
Words summary(const std::vector<Edge>& edges) {
  Words out;
  for (const auto& e : edges) {
    std::string s = e.word + " " + std::to_string(e.start) + "-" + std::to_string(e.end) + " " +
                    std::to_string(e.score);
    if (e.lateCost != 0) s += " late " + std::to_string(e.lateCost);
    if (e.penalty != 0) s += " penalty " + std::to_string(e.penalty);
    if (e.sideOnly) s += " side";
    out.push_back(std::move(s));
  }
  return out;
}

template <typename Map>
Keys keysOf(const Map& map) {
  Keys keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

PinyinEngine::Lattice build(PinyinEngine& engine, DecodeContext& ctx, std::string_view input,
                            const std::set<int64_t>& forced = {}) {
  return engine.buildLattice(ctx, engine.caches(), lettersOf(input), forced);
}

PinyinEngine::Lattice build(PinyinEngine& engine, std::string_view input,
                            const std::set<int64_t>& forced = {}) {
  DecodeContext ctx;
  return build(engine, ctx, input, forced);
}

class LatticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"你", {"ni"}, -3000},
                                   {"年", {"nian"}, -4000},
                                   {"好", {"hao"}, -3500},
                                   {"你好", {"ni", "hao"}, -5000},
                                   {"西", {"xi"}, -3000},
                                   {"先", {"xian"}, -3500},
                                   {"西安", {"xi", "an"}, -6000}});
    ASSERT_NE(engine_, nullptr);
    engine_->tuning().latticeTypos = false;
  }
  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(LatticeTest, LooksUpSpansAndStretchesWithTheirLimits) {
  const auto lattice = build(*engine_, "nihao");
  ASSERT_EQ(lattice.tokens.size(), 2u);
  EXPECT_TRUE(lattice.tokens[0].isFullSyllable);
  ASSERT_EQ(lattice.edges.size(), 5u);
  // Abbreviation edges first, then exact edges by stretch length.
  EXPECT_EQ(summary(lattice.edges[0]), (Words{"你好 0-5 -5000", "你 0-2 -3000", "你好 0-5 -5000"}));
  EXPECT_EQ(summary(lattice.edges[2]), (Words{"好 2-5 -3500", "好 2-5 -3500"}));
  for (const size_t k : {1u, 3u, 4u}) EXPECT_TRUE(lattice.edges[k].empty()) << k;

  // ni alone is left to the exact pass: only spans that end the input are abbreviations.
  EXPECT_EQ(keysOf(engine_->caches().abbrCache), (Keys{"ni'hao$#80", "hao$#40"}));
  EXPECT_EQ(keysOf(engine_->caches().exactCache), (Keys{"n#160", "ni#160", "nih#160", "niha#160",
                                                        "nihao#160", "h#12", "ha#12", "hao#12"}));

  // With fuzzy spellings every span is looked up.
  engine_->setFuzzy({FuzzyOptions::n_l});
  (void)build(*engine_, "nihao");
  EXPECT_EQ(keysOf(engine_->caches().abbrCache), (Keys{"ni#80", "ni'hao$#80", "hao$#40"}));
}

TEST_F(LatticeTest, AbbreviatedInputGetsSpanEdges) {
  const auto lattice = build(*engine_, "nh");
  EXPECT_EQ(summary(lattice.edges[0]), (Words{"你 0-1 -4800", "年 0-1 -5800", "你好 0-2 -8600"}));
  EXPECT_EQ(summary(lattice.edges[1]), (Words{"好 1-2 -5300"}));
  EXPECT_EQ(keysOf(engine_->caches().abbrCache), (Keys{"n*#80", "n*'h*$#80", "h*$#40"}));

  // A cut-short last syllable keeps its completion cost apart.
  const auto ni = build(*engine_, "ni");
  EXPECT_EQ(summary(ni.edges[0]),
            (Words{"你 0-2 -3000", "年 0-2 -4000 late 12000", "你 0-2 -3000"}));
}

TEST_F(LatticeTest, LoneFirstLetterUsesItsOwnLimitOnlyWhileTyping) {
  DecodeContext ctx;
  struct Case {
    const char* name;
    bool defer;
    bool context;
    const char* key;
  };
  const Case cases[] = {
      {"typing, no context", true, false, "n*$#5"},
      {"typing after context", true, true, "n*$#80"},
      {"not typing", false, false, "n*$#80"},
  };
  engine_->tuning().firstKeyAbbrLimit = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->clearCache();
    ctx.deferNeuralRerank = c.defer;
    engine_->setContextWindow(c.context ? Words{"我"} : Words{}, engine_->contextLastWord());
    (void)build(*engine_, ctx, "n");
    EXPECT_EQ(keysOf(engine_->caches().abbrCache), (Keys{c.key}));
  }
}

TEST_F(LatticeTest, ForcedBoundaryDropsWordsThatCrossIt) {
  const auto lattice = build(*engine_, "xian", {2});
  ASSERT_EQ(lattice.tokens.size(), 2u);
  EXPECT_EQ(lattice.tokens[0].text, "xi");
  EXPECT_EQ(summary(lattice.edges[0]), (Words{"西安 0-4 -6000", "西 0-2 -3000", "西安 0-4 -6000"}));

  const auto free = build(*engine_, "xian");
  const auto edges = summary(free.edges[0]);
  EXPECT_NE(std::find(edges.begin(), edges.end(), "先 0-4 -3500"), edges.end());
}

TEST_F(LatticeTest, UnreachablePositionsGetNoEdges) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -5000}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().latticeTypos = false;
  const auto lattice = build(*engine, "nihao");
  EXPECT_EQ(summary(lattice.edges[0]), (Words{"你好 0-5 -5000", "你好 0-5 -5000"}));
  for (size_t k = 1; k < 5; ++k) EXPECT_TRUE(lattice.edges[k].empty()) << k;
}

TEST_F(LatticeTest, LettersThatStartNoWordGetTheFallbackEdge) {
  const auto lattice = build(*engine_, "vv");
  const Edge first{.start = 0,
                   .end = 1,
                   .word = "v",
                   .syllables = {},
                   .score = Decoder::kFallbackEdgeScore,
                   .predicted = false,
                   .penalty = 0,
                   .lateCost = 0,
                   .sideOnly = false};
  Edge second = first;
  second.start = 1;
  second.end = 2;
  EXPECT_EQ(lattice.edges, (std::vector<std::vector<Edge>>{{first}, {second}}));
  EXPECT_EQ(Decoder::kFallbackEdgeScore, -40000);
}

TEST_F(LatticeTest, SideEdgesAloneDoNotCarryThePathOn) {
  DecodeContext ctx;
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你好", {"ni", "hao"}, -5000}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().latticeTypoWords = false;
  const auto lattice = build(*engine, "nihap");
  EXPECT_EQ(summary(lattice.edges[0]),
            (Words{"你好 0-5 -5000 penalty 12000 side", "n 0-1 -40000"}));
  for (size_t k = 1; k < 5; ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(lattice.edges[k].empty());
    EXPECT_EQ(lattice.edges[k].back().score, Decoder::kFallbackEdgeScore);
  }

  // Typo edges come after exact edges and only when typo correction is on.
  engine->tuning().latticeTypos = true;
  engine->tuning().legacyMode = true;
  EXPECT_EQ(summary(build(*engine, "nihap").edges[0]), (Words{"n 0-1 -40000"}));
  engine->tuning().legacyMode = false;
  engine->tuning().typoCorrection = false;
  EXPECT_EQ(summary(build(*engine, "nihap").edges[0]), (Words{"n 0-1 -40000"}));
  engine->tuning().typoCorrection = true;
  ctx.deferNeuralRerank = true;
  engine->tuning().latticeTyposWhileTyping = false;
  EXPECT_EQ(summary(build(*engine, ctx, "nihap").edges[0]), (Words{"n 0-1 -40000"}));
}

TEST_F(LatticeTest, VowelAsInitialDemotesLoneVowels) {
  DecodeContext ctx;
  ctx.vowelAsInitial = true;
  const auto lattice = build(*engine_, ctx, "aoe");
  ASSERT_EQ(lattice.tokens.size(), 2u);
  EXPECT_EQ(lattice.tokens[0].text, "ao");
  EXPECT_TRUE(lattice.tokens[0].isFullSyllable);
  EXPECT_EQ(lattice.tokens[1].text, "e");
  EXPECT_FALSE(lattice.tokens[1].isFullSyllable);
  ctx.vowelAsInitial = false;
  EXPECT_TRUE(build(*engine_, ctx, "aoe").tokens[1].isFullSyllable);
}

// Each key press builds a lattice that repeats the previous one in part; with the previous
// lattice handed over, every build must still equal one made from nothing.
TEST_F(LatticeTest, BuildFromThePreviousLatticeEqualsAFreshOne) {
  const std::vector<LexEntry> words = {
      {"你", {"ni"}, -3000},      {"年", {"nian"}, -4000},        {"好", {"hao"}, -3500},
      {"你好", {"ni", "hao"}, -5000}, {"西", {"xi"}, -3000},      {"先", {"xian"}, -3500},
      {"西安", {"xi", "an"}, -6000},  {"安", {"an"}, -3000},       {"小", {"xiao"}, -3200},
      {"小年", {"xiao", "nian"}, -7000}, {"先生", {"xian", "sheng"}, -5500},
      {"生", {"sheng"}, -3300}};
  auto typed = makeEngine(folder_, words);
  TempFolder otherFolder;
  auto fresh = makeEngine(otherFolder, words);
  ASSERT_NE(typed, nullptr);
  ASSERT_NE(fresh, nullptr);
  struct Step {
    const char* input;
    std::set<int64_t> forced;
    int64_t typoPenalty;
  };
  const Step steps[] = {
      {"xia", {}, 8000},           {"xian", {}, 8000},         {"xiansh", {}, 8000},
      {"xiansheng", {}, 8000},     {"xianshengni", {}, 8000},  {"xianshengni", {}, 8000},
      {"xi'anshengni", {2}, 8000}, {"xianshengni", {}, 8000},  {"xiaoniao", {}, 8000},
      {"xiaonian", {}, 8000},      {"xiaoniannihao", {}, 6000}, {"xiaoniannihaox", {}, 6000},
      {"xiaoni", {}, 6000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.input);
    typed->tuning().latticeTypoPenalty = step.typoPenalty;
    fresh->tuning().latticeTypoPenalty = step.typoPenalty;
    std::string letters;
    for (const char c : std::string_view(step.input)) {
      if (c != '\'') letters += c;
    }
    DecodeContext ctx;
    const auto lattice = build(*typed, ctx, letters, step.forced);
    ASSERT_NE(typed->caches().latticeMemo, nullptr);
    auto handed = lattice;
    typed->decoder().keepLattice(typed->caches(), typed->caches().latticeMemo->serial, handed);

    fresh->clearCache();
    const auto expected = build(*fresh, letters, step.forced);
    EXPECT_EQ(lattice.tokens, expected.tokens);
    ASSERT_EQ(lattice.edges.size(), expected.edges.size());
    for (size_t k = 0; k < expected.edges.size(); ++k) {
      EXPECT_EQ(summary(lattice.edges[k]), summary(expected.edges[k])) << k;
      EXPECT_EQ(lattice.edges[k], expected.edges[k]) << k;
    }
  }
}

TEST_F(LatticeTest, CancelledBuildReturnsEmptyListsAndLeavesTheCaches) {
  for (int i = 0; i <= 1200; ++i) engine_->caches().exactCache["k" + std::to_string(i)] = {};
  auto token = std::make_shared<EngineCancellationToken>();
  token->cancel();
  DecodeContext cancelled(token);
  const auto lattice = build(*engine_, cancelled, "nihao");
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_EQ(lattice.tokens.size(), 2u);
  EXPECT_EQ(lattice.edges, std::vector<std::vector<Edge>>(5));
  EXPECT_EQ(engine_->caches().exactCache.size(), 1201u);  // neither filled nor trimmed
  EXPECT_TRUE(engine_->caches().abbrCache.empty());

  // A complete build ends with the trim, which empties the oversized cache whole.
  DecodeContext running(std::make_shared<EngineCancellationToken>());
  (void)build(*engine_, running, "nihao");
  EXPECT_FALSE(running.cancelled());
  EXPECT_TRUE(engine_->caches().exactCache.empty());
  EXPECT_FALSE(engine_->caches().abbrCache.empty());

  for (int i = 0; i <= 1200; ++i) engine_->caches().exactCache["k" + std::to_string(i)] = {};
  const auto empty = build(*engine_, "");
  EXPECT_TRUE(empty.edges.empty());
  EXPECT_TRUE(empty.tokens.empty());
  EXPECT_TRUE(engine_->caches().exactCache.empty());
}

}  // namespace
}  // namespace torvik
