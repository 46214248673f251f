#include "IMECore/Pinyin/Pinyin.h"

#include <gtest/gtest.h>

namespace torvik {
namespace {

std::string joined(const std::vector<PinyinToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += "+";
    out += t.text;
    if (!t.isFullSyllable) out += "*";
  }
  return out;
}

TEST(Syllables, InventorySizes) {
  EXPECT_EQ(Syllables::all().size(), 419u);
  EXPECT_EQ(Pinyin::segmentSyllables().size(), 414u);
  for (const char* s : {"m", "n", "ng", "hm", "hng"}) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(Syllables::all().contains(s));
    EXPECT_FALSE(Pinyin::isSyllable(s));
  }
  EXPECT_TRUE(Syllables::all().contains("lue"));
  EXPECT_FALSE(Syllables::all().contains("lve"));
  EXPECT_TRUE(Pinyin::prefixes().contains("zhuan"));
  EXPECT_TRUE(Pinyin::prefixes().contains("m"));
  EXPECT_FALSE(Pinyin::prefixes().contains("ng"));
  EXPECT_FALSE(Pinyin::prefixes().contains("hm"));
}

TEST(Syllables, SetAnswersAlikeWhetherItsMembersPackOrNot) {
  // Every member packs into a number; with "ü" or "" one does not, and a hash set answers.
  const std::vector<std::string> letters = {"zhuang", "a", "zz", "abcdefghijkl", "ng", "a"};
  const SyllableSet packed(letters);
  std::vector<std::string> withOthers = letters;
  withOthers.push_back("ü");
  withOthers.push_back("");
  const SyllableSet hashed(withOthers);
  EXPECT_EQ(packed.size(), 5u);
  EXPECT_EQ(packed.ordered().front(), "zhuang");
  struct Case {
    const char* text;
    bool member;
  };
  const Case cases[] = {
      {"zhuang", true}, {"a", true},      {"zz", true},       {"abcdefghijkl", true},
      {"ng", true},     {"zhuan", false}, {"zhuangg", false}, {"abcdefghijklm", false},
      {"b", false},     {"A", false},     {"Zz", false},      {"a ", false},
      {"n", false},     {"{", false},     {"`", false},       {"\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(packed.contains(c.text), c.member);
    EXPECT_EQ(hashed.contains(c.text), c.member);
  }
  EXPECT_FALSE(packed.contains(""));
  EXPECT_TRUE(hashed.contains(""));
  EXPECT_TRUE(hashed.contains("ü"));
  EXPECT_FALSE(SyllableSet().contains("a"));
  for (const auto& syllable : Syllables::all().ordered()) {
    ASSERT_TRUE(Syllables::all().contains(syllable)) << syllable;
  }
}

TEST(Pinyin, SegmentationTable) {
  struct Case {
    std::string in;
    std::set<int64_t> forced;
    std::string expected;  // '*' marks a token that is not a full syllable
  };
  const Case cases[] = {
      {"xian", {}, "xian"},
      {"xian", {2}, "xi+an"},
      {"fangan", {}, "fang+an"},
      {"jiangou", {}, "jiang+ou"},
      {"kanan", {}, "kan+an"},
      {"xianggang", {}, "xiang+gang"},
      {"zhuangzhuang", {}, "zhuang+zhuang"},
      {"shuangg", {}, "shuang+g*"},
      {"w", {}, "w*"},
      {"abc", {}, "a+b*+c*"},
      {"hm", {}, "h*+m*"},
      {"ng", {}, "n*+g*"},
      {"123", {}, "1*+2*+3*"},
      {"i", {}, "i*"},
      {"xian", {0, 4, 9, -3}, "xian"},
      {"nihao", {}, "ni+hao"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(joined(Pinyin::segment(c.in, c.forced)), c.expected);
  }
  EXPECT_TRUE(Pinyin::segment("").empty());
}

TEST(Pinyin, TokensCoverTheLettersWithPositions) {
  const auto tokens = Pinyin::segment("zhongguoren");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], (PinyinToken{"zhong", 0, 5, true}));
  EXPECT_EQ(tokens[1], (PinyinToken{"guo", 5, 8, true}));
  EXPECT_EQ(tokens[2], (PinyinToken{"ren", 8, 11, true}));
}

TEST(Pinyin, SegmentsCharacterArraysWithNonAsciiLetters) {
  const std::vector<std::string> letters{"n", "i", "中", "h", "a", "o"};
  const auto tokens = Pinyin::segment(std::span<const std::string>(letters));
  EXPECT_EQ(joined(tokens), "ni+中*+hao");
  EXPECT_EQ(tokens[1].start, 2);
  EXPECT_EQ(tokens[1].end, 3);
}

TEST(Pinyin, FuzzyVariantsTable) {
  const FuzzyOptions nine{FuzzyOptions::zh_z | FuzzyOptions::ch_c | FuzzyOptions::sh_s |
                          FuzzyOptions::n_l | FuzzyOptions::h_f | FuzzyOptions::r_l |
                          FuzzyOptions::an_ang | FuzzyOptions::en_eng | FuzzyOptions::in_ing};
  using V = std::vector<std::string>;
  struct Case {
    std::string in;
    FuzzyOptions options;
    V expected;
  };
  const Case cases[] = {
      {"lan", nine, V{"lan", "lang", "nan", "nang", "ran", "rang"}},
      {"fang", nine, V{"fang", "fan", "hang", "han"}},
      {"huang", nine, V{"huang", "huan"}},
      {"sheng", nine, V{"sheng", "shen", "seng", "sen"}},
      {"an", nine, V{"an", "ang"}},
      {"zi", nine, V{"zi", "zhi"}},
      {"lve", nine, V{"lve"}},
      {"ing", nine, V{"ing"}},
      {"xyz", {}, V{"xyz"}},
      {"lan", {}, V{"lan"}},
      {"lan", {FuzzyOptions::ian_iang | FuzzyOptions::uan_uang}, V{"lan"}},
      {"zhan", {FuzzyOptions::zh_z | FuzzyOptions::an_ang}, V{"zhan", "zhang", "zan", "zang"}},
      // "l" is no syllable, but "n" is one of the vowel-less syllables of the full inventory.
      {"l", {FuzzyOptions::n_l | FuzzyOptions::r_l}, V{"l", "n"}},
      {"lu", {FuzzyOptions::n_l | FuzzyOptions::r_l}, V{"lu", "nu", "ru"}},
      {"nu", {FuzzyOptions::n_l | FuzzyOptions::r_l}, V{"nu", "lu"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.options.rawValue));
    EXPECT_EQ(Pinyin::fuzzyVariants(c.in, c.options), c.expected);
  }
}

TEST(FuzzyOptions, SettingsListAndBitSet) {
  const auto& cases = FuzzyOptions::allCases();
  ASSERT_EQ(cases.size(), 9u);
  EXPECT_EQ(cases.front().second, "z = zh");
  EXPECT_EQ(cases.back().second, "in = ing");
  FuzzyOptions o;
  o.insert(FuzzyOptions::n_l);
  o.insert(FuzzyOptions::an_ang);
  EXPECT_EQ(o.rawValue, 72);
  o.remove(FuzzyOptions::n_l);
  EXPECT_TRUE(o.contains(FuzzyOptions::an_ang));
  EXPECT_FALSE(o.contains(FuzzyOptions::n_l));
}

}  // namespace
}  // namespace torvik
