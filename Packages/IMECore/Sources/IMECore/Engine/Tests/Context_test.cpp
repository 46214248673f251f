#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Bigram/BigramModel.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "TestSupport/TempFolder.h"
#include "tools/bigram/NgramTableWriter.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {
namespace {

using test::TempFolder;
using tools::NgramEntry;
using tools::NgramEntryKind;

using test::backoffOf;
using test::pairOf;
using test::table;
using test::unigramOf;

std::string joined(const std::vector<std::string>& pieces, std::string_view separator = "") {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// A tiny lexicon and character and word tables shared by the engines of one test.
class LeftContext : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lexicon = tools::LexiconWriter::writeFile(folder_ / "lexicon.bin",
                                                   {
                                                       {"我", {"wo"}, -3000},
                                                       {"想", {"xiang"}, -4000},
                                                       {"我想", {"wo", "xiang"}, -5000},
                                                       {"我们", {"wo", "men"}, -4500},
                                                       {"们", {"men"}, -7000},
                                                       {"甲", {"jia"}, -3000},
                                                       {"甲乙", {"jia", "yi"}, -3000},
                                                       {"乙丙", {"yi", "bing"}, -3000},
                                                       {"丙", {"bing"}, -3000},
                                                       {"一二三四五六七", {"yi"}, 0},
                                                       {"一二三四五六", {"yi"}, -1000},
                                                       {"七", {"qi"}, -1000},
                                                   });
    ASSERT_TRUE(lexicon) << lexicon.error();
    charLM_ = table(folder_, "charlm.bin",
                    {unigramOf("天", -6000), unigramOf("好", -5000), unigramOf("去", -6500),
                     unigramOf("玩", -6000), pairOf("想", "天", -3000), backoffOf("想", -4000),
                     pairOf("^", "好", -2000), pairOf("去", "玩", -1000)});
    charTri_ =
        table(folder_, "chartri.bin", {pairOf("想去", "玩", -500), pairOf("^想", "天", -100)});
    charQuad_ = table(folder_, "charquad.bin", {pairOf("^我想", "天", -50)});
    bigram_ = table(
        folder_, "bigram.bin",
        {pairOf("我想", "去", 3000), pairOf("我想", "去玩", 3000), pairOf("我想", "天气", 2000)});
    ASSERT_TRUE(charLM_ && charTri_ && charQuad_ && bigram_);
  }

  // A new engine with default settings and all four tables.
  std::unique_ptr<PinyinEngine> engine() const {
    auto made = PinyinEngine::load(folder_.path(), std::nullopt);
    EXPECT_NE(made, nullptr);
    if (!made) return made;
    test::changeModels(*made, [&](ConversionModels& models) {
      models.charLM = charLM_;
      models.charTri = charTri_;
      models.charQuad = charQuad_;
      models.bigram = bigram_;
    });
    return made;
  }

  TempFolder folder_;
  std::shared_ptr<const BigramModel> charLM_, charTri_, charQuad_, bigram_;
};

TEST_F(LeftContext, KeepsTheLastHanCharactersOfTheCurrentSentence) {
  struct Case {
    const char* context;
    const char* chars;
    const char* lastWord;
  };
  const Case cases[] = {
      {"今天天气不错。我想", "我想", "我想"},
      {"好的，", "", ""},
      {"ok我们go", "我们", "我们"},
      {"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸", "九十甲乙丙丁戊己庚辛壬癸", "癸"},
      {"他們", "他们", "们"},
      {"你好\n我", "我", "我"},
      {"你好\r\n我", "我", "我"},
      {"走吧～想", "想", "想"},
      {"hello world", "", ""},
      {"", "", ""},
  };
  auto e = engine();
  ASSERT_NE(e, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    e->setLeftContext(c.context);
    EXPECT_EQ(e->leftContext(), c.context);
    EXPECT_EQ(joined(e->contextChars()), c.chars);
    EXPECT_LE(e->contextChars().size(), 12u);
    EXPECT_EQ(e->contextLastWord(), c.lastWord);
  }
}

TEST_F(LeftContext, ConversionHookRunsOnTheKeptCharacters) {
  EXPECT_EQ(PinyinEngine::traditionalToSimplified("們說這個"), "们说这个");
  EXPECT_EQ(PinyinEngine::traditionalToSimplified("ok 我们"), "ok 我们");

  auto e = engine();
  ASSERT_NE(e, nullptr);
  e->setContextToSimplified(nullptr);
  e->setLeftContext("我們");
  EXPECT_EQ(joined(e->contextChars()), "我們");

  // The hook's result is cut to 12 characters again.
  e->setContextToSimplified(
      [](std::string_view text) { return std::string(text) + std::string(text); });
  e->setLeftContext("一二三四五六七八九十");
  EXPECT_EQ(joined(e->contextChars()), "九十一二三四五六七八九十");
}

TEST_F(LeftContext, OnlyAChangedTextDropsThePreparedCorrection) {
  auto e = engine();
  ASSERT_NE(e, nullptr);
  e->setLeftContext("我想");
  e->setPreparedCorrection(PinyinEngine::DeepCorrection{"nihao", std::nullopt});
  e->setLeftContext("我想");
  EXPECT_TRUE(e->preparedCorrection().has_value());
  e->setLeftContext("我们");
  EXPECT_FALSE(e->preparedCorrection().has_value());
}

TEST_F(LeftContext, SegmentationPrefersHeavierWordsAndKeepsTheEarliestTie) {
  struct Case {
    const char* text;
    bool withGlossary;
    const char* words;
  };
  const Case cases[] = {
      {"", false, ""},
      {"我想", false, "我想"},
      {"我想", true, "我|想"},  // the glossary has no gloss for 我想
      {"我们", true, "我们"},
      {"龘龘", false, "龘|龘"},
      {"甲乙丙", false, "甲|乙丙"},                  // 甲|乙丙 and 甲乙|丙 score alike
      {"一二三四五六七", false, "一二三四五六|七"},  // words are at most 6 characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto e = engine();
    ASSERT_NE(e, nullptr);
    if (c.withGlossary)
      test::setModel(*e, &ConversionModels::glossary, GlossTable::fromBytes("我们\two men\twe\n"));
    EXPECT_EQ(joined(e->segmentWords(c.text), "|"), c.words);
  }
}

TEST_F(LeftContext, ContextScoreAddsCharacterAndWordTerms) {
  struct Case {
    const char* name;
    const char* context;
    const char* word;
    std::function<void(PinyinEngine&, DecodeContext&)> setup;
    int64_t expected;
  };
  const auto none = [](PinyinEngine&, DecodeContext&) {};
  const Case cases[] = {
      // (pair 想天 -3000 - unigram -6000) * 0.5
      {"character made likelier", "我想", "天", none, 1500},
      // (-6500 - 4000 + 6500) * 0.5 = -2000, word bigram 3000 capped at 1500
      {"single character: bigram capped", "我想", "去", none, -500},
      {"nine-key single character floor", "我想", "去",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.setLayout(KeyLayout::nineKey()); }, 0},
      // (-4000 + chain (-500 + 1000)) * 0.5 = -1750, floored at -1500; full bigram 3000
      {"longer word: floor and full bigram", "我想", "去玩", none, 1500},
      {"no floor", "我想", "去玩",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().ctxWordCharFloor = 0; }, 1250},
      {"no chain", "我想", "去玩",
       [](PinyinEngine& e, DecodeContext&) {
         e.tuning().ctxWordCharFloor = 0;
         e.tuning().ctxWordChain = false;
       },
       1000},
      {"longer word bigram cap", "我想", "去玩",
       [](PinyinEngine& e, DecodeContext&) {
         e.tuning().ctxWordCharFloor = 0;
         e.tuning().ctxWordBigramCap = 2000;
       },
       250},
      {"no word term", "我想", "去",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().ctxBigramWeight = 0; }, -2000},
      {"no character term", "我想", "去",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().ctxCharWeight = 0; }, 1500},
      {"no character table", "我想", "去",
       [](PinyinEngine& e, DecodeContext&) {
         test::setModel(e, &ConversionModels::charLM, nullptr);
       },
       1500},
      {"no word table", "我想", "去",
       [](PinyinEngine& e, DecodeContext&) {
         test::setModel(e, &ConversionModels::bigram, nullptr);
       },
       -2000},
      {"longer word made likelier", "我想", "天气", none, 3500},
      {"huge weights saturate", "我想", "天气",
       [](PinyinEngine& e, DecodeContext&) {
         e.tuning().ctxCharWeight = 1e300;
         e.tuning().ctxBigramWeight = 1e300;
       },
       std::numeric_limits<int64_t>::max()},
      // History (^, 我, 想): the 4-gram (^我想, 天) = -50 when 4-grams are on.
      {"4-gram history starts with ^", "我想", "天",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.abbrHeavy = true; }, 2975},
      // History (none, ^, 想): the triple (^想, 天) = -100.
      {"one context character", "想", "天", none, 2950},
      {"one context character, 4-grams on", "想", "天",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.abbrHeavy = true; }, 2950},
      {"not Han", "我想", "ok", none, 0},
      {"legacy mode", "我想", "天",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().legacyMode = true; }, 0},
      {"context off", "我想", "天",
       [](PinyinEngine& e, DecodeContext&) { e.tuning().useContext = false; }, 0},
      {"no context", "", "天", none, 0},
      // (pair ^好 -2000 - unigram -5000) * 0.5
      {"nine-key sentence start", "", "好",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.setLayout(KeyLayout::nineKey()); }, 1500},
      {"nine-key sentence start, two characters", "", "好玩",
       [](PinyinEngine&, DecodeContext& ctx) { ctx.setLayout(KeyLayout::nineKey()); }, 0},
      {"nine-key sentence start off", "", "好",
       [](PinyinEngine& e, DecodeContext& ctx) {
         ctx.setLayout(KeyLayout::nineKey());
         e.tuning().t9BosWeight = 0;
       },
       0},
      {"nine-key sentence start, context off", "", "好",
       [](PinyinEngine& e, DecodeContext& ctx) {
         ctx.setLayout(KeyLayout::nineKey());
         e.tuning().useContext = false;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = engine();
    ASSERT_NE(e, nullptr);
    e->setLeftContext(c.context);
    DecodeContext ctx;
    c.setup(*e, ctx);
    EXPECT_EQ(e->contextScore(ctx, e->caches(),
                              Edge{.start = 0, .end = 2, .word = c.word, .syllables = {}}),
              c.expected);
  }
}

TEST_F(LeftContext, CorrectedOrLateEdgesGetNothing) {
  DecodeContext ctx;
  struct Case {
    const char* name;
    const char* context;
    int64_t penalty;
    int64_t lateCost;
    bool nineKey;
  };
  const Case cases[] = {
      {"late cost 1", "我想", 0, 1, false},
      {"penalty", "我想", 500, 0, false},
      {"nine-key sentence start, late cost", "", 0, 1, true},
      {"nine-key sentence start, penalty", "", 500, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = engine();
    ASSERT_NE(e, nullptr);
    e->setLeftContext(c.context);
    ctx.setLayout(c.nineKey ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    for (const char* word : {"天", "去", "好", "去玩"}) {
      EXPECT_EQ(e->contextScore(ctx, e->caches(),
                                Edge{.start = 0,
                                     .end = 2,
                                     .word = word,
                                     .syllables = {},
                                     .penalty = c.penalty,
                                     .lateCost = c.lateCost}),
                0)
          << word;
    }
  }
}

}  // namespace
}  // namespace torvik
