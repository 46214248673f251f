#include <gtest/gtest.h>

#include <functional>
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
using ScoredPath = PinyinEngine::ScoredPath;
using Texts = std::vector<std::string>;

std::vector<std::string> unitsOf(std::string_view keys) {
  std::vector<std::string> out;
  for (const char k : keys) out.emplace_back(1, k);
  return out;
}

Texts textsOf(const std::vector<ScoredPath>& paths) {
  Texts out;
  for (const auto& p : paths) {
    std::string text;
    for (const auto& e : p.path) text += e.word;
    out.push_back(text);
  }
  return out;
}

ScoredPath leadingWith(std::string word, std::string syllable, int64_t end) {
  return {-1000, {{.start = 0, .end = end, .word = std::move(word), .syllables = {syllable}}}};
}

// Keys 94664: the decoder's paths start with xiong; the leads yin and xin read the rest as 你.
// Fixed letters still let a word run on into the digits, so the leads yi and xi come back to 因你
// and 信你; zi leaves 664, which only the predicted 模糊不清 covers.
class T9LeadPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::makeEngine(folder_, {{"因", {"yin"}, -1500},
                                         {"信", {"xin"}, -2000},
                                         {"一", {"yi"}, -1800},
                                         {"子", {"zi"}, -2200},
                                         {"西", {"xi"}, -2500},
                                         {"你", {"ni"}, -2000},
                                         {"米", {"mi"}, -3000},
                                         {"模糊不清", {"mo", "hu", "bu", "qing"}, -2000}});
    ASSERT_NE(engine_, nullptr);
    test::setModel(*engine_, &ConversionModels::bigram,
                   test::makeUnigrams(folder_, {{"因", -3000}, {"信", -3200}, {"你", -2500}}));
    ctx.setLayout(KeyLayout::nineKey());
    engine_->tuning().t9LeadAlternates = 2;
    useKeys("94664");
  }

  void useKeys(std::string_view keys) {
    ctx.t9Units = unitsOf(keys);
    ctx.t9Forced.clear();
  }

  std::vector<ScoredPath> leads(const std::vector<ScoredPath>& have) {
    return engine_->nineKey().t9LeadPaths(ctx, have, static_cast<int64_t>(ctx.t9Units.size()),
                                          engine_->models()->bigram);
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
  const std::vector<ScoredPath> xiong_ = {leadingWith("熊", "xiong", 5)};
};

TEST_F(T9LeadPaths, DecodesOtherLeadSyllablesMostPopularFirst) {
  struct Case {
    const char* name;
    int64_t alternates;
    std::vector<ScoredPath> have;
    Texts expected;
  };
  const Case cases[] = {
      {"two", 2, xiong_, {"因你", "信你"}},
      {"one", 1, xiong_, {"因你"}},
      // Popularity order within a length: yi, then zi (dropped), then xi. Repeated texts are
      // for the decoder to drop.
      {"as many as there are", 9, xiong_, {"因你", "信你", "因你", "信你"}},
      {"a lead already decoded", 2, {leadingWith("因", "yin", 3)}, {"信你", "因你"}},
      {"no paths yet", 2, {}, {"因你", "信你"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().t9LeadAlternates = c.alternates;
    const auto found = leads(c.have);
    EXPECT_EQ(textsOf(found), c.expected);
    for (const auto& p : found) {
      ASSERT_EQ(p.path.size(), 2u);
      EXPECT_EQ(p.path.back().end, 5);
    }
  }
  // Each lead keeps its own beam memo for the next key.
  EXPECT_TRUE(engine_->caches().leadMemos.contains("yin"));
  EXPECT_TRUE(engine_->caches().leadMemos.contains("xin"));
}

TEST_F(T9LeadPaths, PredictedBestPathDoesNotCount) {
  // The lead zi's best sentence ends in the predicted 模糊不清.
  const auto lattice = engine_->nineKey().t9Lattice(ctx, unitsOf("zi664"), {});
  const auto paths =
      engine_->beamSearch(ctx, engine_->caches(), lattice, 5, engine_->models()->bigram, false);
  ASSERT_FALSE(paths.empty());
  ASSERT_EQ(paths.front().path.back().word, "模糊不清");
  ASSERT_TRUE(paths.front().path.back().predicted);

  engine_->tuning().t9LeadAlternates = 9;
  for (const auto& text : textsOf(leads(xiong_))) {
    EXPECT_EQ(text.find("模糊不清"), std::string::npos);
  }
}

TEST_F(T9LeadPaths, OffUnlessEnoughDigitsAndAnAlternateAreAsked) {
  struct Case {
    const char* name;
    std::function<void(PinyinEngine&, DecodeContext&)> setUp;
  };
  const Case cases[] = {
      {"alternates 0", [](PinyinEngine& e, DecodeContext&) { e.tuning().t9LeadAlternates = 0; }},
      {"negative alternates",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9LeadAlternates = -3; }},
      {"three keys", [](PinyinEngine&, DecodeContext& ctx) { ctx.t9Units = unitsOf("946"); }},
      {"more keys than allowed",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().t9LeadMaxKeys = 4; }},
      {"a fixed letter in front",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.t9Units = unitsOf("x4664"); }},
      {"a fixed letter in the sixth key",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.t9Units = unitsOf("94664n4"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setUp(*engine_, ctx);
    test::changeSwitches(*engine_, [](auto& s) { s.profOn = true; });
    EXPECT_TRUE(leads(xiong_).empty());
    EXPECT_EQ(engine_->profile()["t9Lead.lattice#"], 0);
  }
  // Units that are not the decoded keys.
  SetUp();
  EXPECT_TRUE(engine_->nineKey().t9LeadPaths(ctx, xiong_, 6, engine_->models()->bigram).empty());
  EXPECT_TRUE(engine_->nineKey().t9LeadPaths(ctx, xiong_, 5, nullptr).empty());
}

TEST_F(T9LeadPaths, LeavesTheMainDecodesSidePathsAlone) {
  PinyinEngine::TypoSidePath side;
  side.score = 7;
  side.typo = true;
  ctx.typoSidePaths = {side};
  EXPECT_FALSE(leads(xiong_).empty());
  ASSERT_EQ(ctx.typoSidePaths.size(), 1u);
  EXPECT_EQ(ctx.typoSidePaths[0].score, 7);
}

}  // namespace
}  // namespace torvik
