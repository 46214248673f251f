#include "IMECore/Pinyin/Shuangpin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "IMECore/Pinyin/Syllables.h"

namespace torvik {
namespace {

using Boundaries = std::vector<ShuangpinScheme::Boundary>;

TEST(ShuangpinScheme, ConvertsTypedKeysToPinyinWithBoundaries) {
  struct Case {
    ShuangpinScheme scheme;
    std::string typed;
    std::string pinyin;
    Boundaries boundaries;
  };
  const ShuangpinScheme sogou = ShuangpinScheme::sogou;
  const Case cases[] = {
      {sogou, "vsgo", "zhong'guo", {{5, 2}, {8, 4}}},
      {sogou, "nihk", "ni'hao", {{2, 2}, {5, 4}}},
      {sogou, "ojoh", "an'ang", {{2, 2}, {5, 4}}},
      {sogou, "aa", "a", {{1, 2}}},
      {sogou, "er", "er", {{2, 2}}},
      {sogou, "ly", "lv", {{2, 2}}},
      // The pair spells nothing: l alone, then v as a first key is zh.
      {sogou, "lv", "l'zh", {{1, 1}, {3, 2}}},
      {sogou, "wo;", "wo", {{2, 2}, {2, 3}}},
      {sogou, ";", "", {{0, 1}}},
      {sogou, "x;", "xing", {{4, 2}}},
      {sogou, "Zhongguo", "zang'o'neng'gu'o", {{4, 2}, {5, 3}, {9, 5}, {11, 7}, {12, 8}}},
      // Dropped characters are not keys and count nowhere.
      {sogou, "vs go'1", "zhong'guo", {{5, 2}, {8, 4}}},
      {sogou, "", "", {}},
      {sogou, "'12 ", "", {}},
      // A letter outside ASCII is a key that stands for itself.
      {sogou, "Ni中", "ni'中", {{2, 2}, {3, 3}}},
      {ShuangpinScheme::microsoft, "lv", "lue", {{3, 2}}},
      // No zero-initial syllable ends in ing: o alone, and ";" adds nothing.
      {ShuangpinScheme::microsoft, "o;", "o", {{1, 1}, {1, 2}}},
      {ShuangpinScheme::xiaohe, "ah", "ang", {{3, 2}}},
      {ShuangpinScheme::xiaohe, "eg", "eng", {{3, 2}}},
      {ShuangpinScheme::xiaohe, "woui", "wo'shi", {{2, 2}, {5, 4}}},
      {ShuangpinScheme::xiaohe, "wo;", "wo", {{2, 2}, {2, 3}}},
      {ShuangpinScheme::ziranma, "aj", "an", {{2, 2}}},
      {ShuangpinScheme::ziranma, "ol", "o'l", {{1, 1}, {2, 2}}},
      {ShuangpinScheme::ziranma, "oo", "o", {{1, 2}}},
      {ShuangpinScheme::ziguang, "or", "an", {{2, 2}}},
      {ShuangpinScheme::ziguang, "ej", "e'j", {{1, 1}, {2, 2}}},
      {ShuangpinScheme::ziguang, "ai", "chi", {{3, 2}}},
      {ShuangpinScheme::abc, "ah", "zhang", {{5, 2}}},
      {ShuangpinScheme::abc, "eh", "chang", {{5, 2}}},
      {ShuangpinScheme::abc, "vi", "shi", {{3, 2}}},
      {ShuangpinScheme::abc, "oq", "ei", {{2, 2}}},
      {ShuangpinScheme::abc, "aa", "zha", {{3, 2}}},
      {ShuangpinScheme::pinyinjiajia, "ix", "shuai", {{5, 2}}},
      {ShuangpinScheme::pinyinjiajia, "ux", "chuai", {{5, 2}}},
      {ShuangpinScheme::pinyinjiajia, "oq", "er", {{2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme.rawValue()) + " " + c.typed);
    const auto conversion = c.scheme.convert(c.typed);
    EXPECT_EQ(conversion.pinyin, c.pinyin);
    EXPECT_EQ(conversion.boundaries, c.boundaries);
  }
}

TEST(ShuangpinScheme, InitialOfAFirstKey) {
  struct Case {
    ShuangpinScheme scheme;
    std::string key;
    std::optional<std::string> initial;
  };
  const Case cases[] = {
      {ShuangpinScheme::sogou, "v", "zh"},         {ShuangpinScheme::sogou, "i", "ch"},
      {ShuangpinScheme::sogou, "u", "sh"},         {ShuangpinScheme::sogou, "b", "b"},
      {ShuangpinScheme::sogou, "a", std::nullopt}, {ShuangpinScheme::sogou, "o", std::nullopt},
      {ShuangpinScheme::sogou, ";", std::nullopt}, {ShuangpinScheme::pinyinjiajia, "u", "ch"},
      {ShuangpinScheme::pinyinjiajia, "i", "sh"},  {ShuangpinScheme::ziguang, "u", "zh"},
      {ShuangpinScheme::ziguang, "a", "ch"},       {ShuangpinScheme::ziguang, "v", std::nullopt},
      {ShuangpinScheme::abc, "e", "ch"},           {ShuangpinScheme::abc, "v", "sh"},
      {ShuangpinScheme::abc, "i", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme.rawValue()) + " " + c.key);
    EXPECT_EQ(c.scheme.initial(c.key), c.initial);
  }
}

TEST(ShuangpinScheme, EncodesSyllablesToKeys) {
  struct Case {
    ShuangpinScheme scheme;
    std::string syllable;
    std::optional<std::string> keys;
  };
  const Case cases[] = {
      {ShuangpinScheme::sogou, "zhong", "vs"},
      {ShuangpinScheme::abc, "zhong", "as"},
      {ShuangpinScheme::sogou, "lü", "ly"},
      {ShuangpinScheme::xiaohe, "lü", "lv"},
      {ShuangpinScheme::sogou, "an", "oj"},
      {ShuangpinScheme::xiaohe, "an", "an"},
      {ShuangpinScheme::ziranma, "an", "aj"},
      {ShuangpinScheme::xiaohe, "a", "aa"},
      {ShuangpinScheme::sogou, "a", "oa"},
      // The ü key is preferred when it reads back to the same syllable.
      {ShuangpinScheme::sogou, "ju", "jy"},
      {ShuangpinScheme::sogou, "jue", "jt"},
      {ShuangpinScheme::sogou, "juan", "jr"},
      {ShuangpinScheme::xiaohe, "ang", "ah"},
      {ShuangpinScheme::xiaohe, "er", "er"},
      {ShuangpinScheme::ziranma, "er", "er"},
      {ShuangpinScheme::pinyinjiajia, "er", "oq"},
      {ShuangpinScheme::sogou, "xing", "x;"},
      {ShuangpinScheme::ziguang, "chi", "ai"},
      {ShuangpinScheme::sogou, "", std::nullopt},
      {ShuangpinScheme::sogou, "ng", std::nullopt},
      {ShuangpinScheme::sogou, "hm", std::nullopt},
      {ShuangpinScheme::sogou, "xyz", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scheme.rawValue()) + " " + c.syllable);
    EXPECT_EQ(c.scheme.encode(c.syllable), c.keys);
  }
}

// Reading back every syllable a scheme can type catches a wrong cell in any key table: a final on
// the wrong key, or a missing one, either leaves the syllable without keys or reads back another.
TEST(ShuangpinScheme, EncodedSyllablesReadBackInEveryScheme) {
  // The vowel-less interjections have no keys in any scheme. "lo" is typed like "luo" (o stands
  // for uo first), so its keys read back as luo.
  const std::vector<std::string> noKeys = {"m", "n", "ng", "hm", "hng"};
  for (ShuangpinScheme scheme : ShuangpinScheme::allCases()) {
    for (const auto& s : Syllables::all().ordered()) {
      SCOPED_TRACE(std::string(scheme.rawValue()) + " " + s);
      const auto keys = scheme.encode(s);
      const bool expectKeys = std::find(noKeys.begin(), noKeys.end(), s) == noKeys.end();
      ASSERT_EQ(keys.has_value(), expectKeys);
      if (!keys) continue;
      EXPECT_EQ(keys->size(), 2u);
      const std::string expected = (s == "lo") ? "luo" : s;
      EXPECT_EQ(scheme.convert(*keys).pinyin, expected) << *keys;
    }
  }
}

TEST(ShuangpinScheme, RawValuesTitlesAndSemicolonUse) {
  struct Case {
    std::string rawValue;
    std::string title;
    bool usesSemicolon;
  };
  const Case cases[] = {
      {"sogou", "搜狗双拼", true},         {"microsoft", "微软双拼", true},
      {"xiaohe", "小鹤双拼", false},       {"ziranma", "自然码", false},
      {"pinyinjiajia", "拼音加加", false}, {"ziguang", "紫光双拼", true},
      {"abc", "智能ABC", false},
  };
  const auto all = ShuangpinScheme::allCases();
  ASSERT_EQ(all.size(), std::size(cases));
  std::unordered_set<ShuangpinScheme> seen;
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(cases[i].rawValue);
    EXPECT_EQ(all[i].rawValue(), cases[i].rawValue);
    EXPECT_EQ(all[i].title(), cases[i].title);
    EXPECT_EQ(all[i].usesSemicolon(), cases[i].usesSemicolon);
    EXPECT_EQ(ShuangpinScheme::fromRawValue(cases[i].rawValue), all[i]);
    seen.insert(all[i]);
  }
  EXPECT_EQ(seen.size(), all.size());
  EXPECT_EQ(ShuangpinScheme::fromRawValue("shuangpin"), std::nullopt);
  EXPECT_EQ(ShuangpinScheme::fromRawValue("Sogou"), std::nullopt);
  EXPECT_EQ(ShuangpinScheme::fromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace torvik
