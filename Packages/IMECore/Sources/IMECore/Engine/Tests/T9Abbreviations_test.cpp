#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeEngine;
using test::makeUnigrams;
using test::TempFolder;
using Keys = std::vector<std::string>;
using Texts = std::vector<std::string>;

Keys keysOf(std::string_view digits) {
  Keys out;
  for (const char d : digits) out.emplace_back(1, d);
  return out;
}

Texts textsOf(const std::vector<Candidate>& candidates) {
  Texts out;
  for (const auto& c : candidates) out.push_back(c.text);
  return out;
}

class T9Abbreviations : public ::testing::Test {
 protected:
  void make(std::vector<LexEntry> entries,
            const std::vector<std::pair<std::string, int64_t>>& unigrams = {}) {
    engine_ = makeEngine(folder_, std::move(entries));
    ASSERT_NE(engine_, nullptr);
    test::setModel(*engine_, &ConversionModels::bigram, makeUnigrams(folder_, unigrams));
    ctx.setLayout(KeyLayout::nineKey());
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
  DecodeContext ctx;
};

TEST_F(T9Abbreviations, ScoresByCorpusMixOrWeightLessTheNineKeyOovPenalty) {
  make(
      {
          {"你好", {"ni", "hao"}, -3000},
          {"明光", {"ming", "guang"}, -2000},
          {"欧化", {"ou", "hua"}, -1000},
          {"你们", {"ni", "men"}, -2500},  // initials "nm": 6 and 6, never matched by "64"
      },
      {{"你好", -5001}});
  const auto found = engine_->nineKey().t9Abbreviations(ctx, keysOf("64"));
  ASSERT_EQ(textsOf(found), (Texts{"你好", "欧化", "明光"}));
  // With corpus weight: -5001 × 0.8 - 3000 × 0.2 = -4600.8, truncated toward zero, less
  // 2 × 1800. Without it: weight - 4000 - 3600.
  EXPECT_EQ(found[0], Candidate("你好", 2, {"ni", "hao"}, Candidate::Kind::word, -4600 - 3600));
  EXPECT_EQ(found[1].score, -1000 - 4000 - 3600);
  EXPECT_EQ(found[2].score, -2000 - 4000 - 3600);

  // Out of nine-key mode, or without the nine-key penalty, the plain penalty applies.
  engine_->tuning().oovPenalty = 500;
  struct Case {
    const char* name;
    bool nineKey;
    std::optional<int64_t> t9OovPenalty;
  };
  const Case cases[] = {{"26 keys", false, 4000}, {"no nine-key penalty", true, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx.setLayout(c.nineKey ? KeyLayout::nineKey() : KeyLayout::fullPinyin());
    engine_->tuning().t9OovPenalty = c.t9OovPenalty;
    const auto plain = engine_->nineKey().t9Abbreviations(ctx, keysOf("64"));
    ASSERT_EQ(textsOf(plain), (Texts{"欧化", "明光", "你好"}));
    EXPECT_EQ(plain[0].score, -1000 - 500 - 3600);
  }
}

TEST_F(T9Abbreviations, UserBonusIsScaledForNineKeysAndCutForSingleCharacters) {
  struct Case {
    const char* name;
    Keys keys;
    int64_t uses;
    int64_t expected;
  };
  // Two uses give 1000 + 3000 × 2 = 7000 before scaling (no recency without a last use).
  const Case cases[] = {
      {"word, unused", keysOf("64"), 0, -3000 - 4000 - 3600},
      {"word, used once", keysOf("64"), 1, -3000 - 4000 - 3600},
      {"word, used twice", keysOf("64"), 2, -3000 - 4000 - 3600 + 700},
      {"character, used twice", keysOf("4"), 2, -3000 - 4000 - 1800 + 210},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make({{"你好", {"ni", "hao"}, -3000}, {"好", {"hao"}, -3000}});
    const std::string word = c.keys.size() == 1 ? "好" : "你好";
    if (c.uses > 0) addUserWord(*engine_, word, c.keys.size() == 1 ? "hao" : "ni hao", c.uses);
    const auto found = engine_->nineKey().t9Abbreviations(ctx, c.keys);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, word);
    EXPECT_EQ(found[0].score, c.expected);
  }
}

TEST_F(T9Abbreviations, KeepsEightHeaviestPerCombinationAndTwelveInAll) {
  // Ten words for "a", equal weights: the first eight by index position stay. Six for "b" and
  // "c" each, lighter, so the twelve returned are the eight "a" words and the heaviest four of b.
  std::vector<LexEntry> entries;
  const Texts aWords = {"啊", "阿", "吖", "嗄", "锕", "腌", "錒", "呵", "厑", "阹"};
  for (const auto& w : aWords) entries.push_back({w, {"a"}, -1000});
  const Texts bWords = {"不", "把", "被", "比", "本", "边"};
  for (size_t i = 0; i < bWords.size(); ++i) {
    entries.push_back({bWords[i], {"bu"}, -2000 - 10 * static_cast<int64_t>(i)});
  }
  const Texts cWords = {"从", "才", "此", "次", "菜", "草"};
  for (const auto& w : cWords) entries.push_back({w, {"cai"}, -3000});
  make(entries);

  const auto found = engine_->nineKey().t9Abbreviations(ctx, keysOf("2"));
  Texts expected(aWords.begin(), aWords.begin() + 8);
  expected.insert(expected.end(), bWords.begin(), bWords.begin() + 4);
  EXPECT_EQ(textsOf(found), expected);
  for (const auto& c : found) EXPECT_EQ(c.consumed, 1);
}

TEST_F(T9Abbreviations, EqualScoresKeepCombinationOrder) {
  // "64" expands to mg, mh, mi, ng, nh, ni, og, oh, oi: equal scores come out in that order.
  make({{"女孩", {"nv", "hai"}, -2000},
        {"美好", {"mei", "hao"}, -2000},
        {"欧皇", {"ou", "huang"}, -2000},
        {"木工", {"mu", "gong"}, -2000}});
  EXPECT_EQ(textsOf(engine_->nineKey().t9Abbreviations(ctx, keysOf("64"))),
            (Texts{"木工", "美好", "女孩", "欧皇"}));
}

TEST_F(T9Abbreviations, FourKeysCostSevenThousandTwoHundred) {
  make({{"中华人民", {"zhong", "hua", "ren", "min"}, -1000}});
  const auto found = engine_->nineKey().t9Abbreviations(ctx, keysOf("9476"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].score, -1000 - 4000 - 7200);
  EXPECT_EQ(found[0].consumed, 4);
}

TEST_F(T9Abbreviations, KeysWithoutLettersGiveNothing) {
  make({{"你好", {"ni", "hao"}, -3000},
        {"你好吗", {"ni", "hao", "ma"}, -3000},
        {"你好吗你", {"ni", "hao", "ma", "ni"}, -3000}});
  struct Case {
    const char* name;
    Keys keys;
  };
  const Case cases[] = {
      {"no keys", {}},
      {"a one", keysOf("614")},
      {"a zero", keysOf("604")},
      {"a fixed letter", {"n", "4"}},
      {"a longer key", {"64", "6"}},
      {"five keys", keysOf("64626")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(engine_->nineKey().t9Abbreviations(ctx, c.keys).empty());
  }
}

}  // namespace
}  // namespace torvik
