#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {
namespace {

using test::addUserWord;
using test::makeCloud;
using test::makeEngine;
using test::TempFolder;
using Syllables = std::vector<std::string>;

// Single characters with their readings (行 has two), three words, and 脑 for a code that a
// system word spells on its own (one swap away from "ano", which types 安哦).
std::unique_ptr<PinyinEngine> makeReadingEngine(const TempFolder& folder) {
  return makeEngine(folder, {{"你好", {"ni", "hao"}, -3000},
                             {"你", {"ni"}, -3000},
                             {"好", {"hao"}, -3000},
                             {"哈", {"ha"}, -5000},
                             {"中国", {"zhong", "guo"}, -3000},
                             {"中", {"zhong"}, -3000},
                             {"国", {"guo"}, -3000},
                             {"银行", {"yin", "hang"}, -4000},
                             {"银", {"yin"}, -5000},
                             {"行", {"xing"}, -3000},
                             {"行", {"hang"}, -6000},
                             {"安", {"an"}, -5000},
                             {"哦", {"o"}, -6000},
                             {"脑", {"nao"}, -4000},
                             {"南", {"nan"}, -5000},
                             {"人", {"ren"}, -3000}});
}

FuzzyOptions fuzzyOf(int64_t members) { return FuzzyOptions{members}; }

TEST(ReadingMatches, ComparesTokensWithSyllablesWholeOrAsPrefix) {
  TempFolder folder;
  auto engine = makeReadingEngine(folder);
  ASSERT_NE(engine, nullptr);
  struct Case {
    const char* name;
    Syllables syllables;
    const char* input;
    int64_t fuzzy;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"no syllables", {}, "nihao", 0, std::nullopt},
      {"more syllables than tokens", {"ni", "hao", "ma"}, "nihao", 0, std::nullopt},
      {"fewer syllables than tokens", {"ni"}, "nihao", 0, std::nullopt},
      {"input without letters", {"ni"}, "'", 0, std::nullopt},
      {"whole syllables", {"ni", "hao"}, "nihao", 0, true},
      {"initials only", {"ni", "hao"}, "nh", 0, true},
      {"whole then cut short", {"ni", "hao"}, "nih", 0, true},
      {"upper case and a forced boundary", {"ni", "hao"}, "Ni'Hao", 0, true},
      {"a whole syllable is not a prefix", {"ni", "hao"}, "niha", 0, false},
      {"no fuzzy rule turns ha into hao", {"ni", "hao"}, "niha", FuzzyOptions::an_ang, false},
      {"wrong initial", {"ni", "hao"}, "nx", 0, false},
      {"fuzzy whole syllable", {"zhong", "guo"}, "zongguo", FuzzyOptions::zh_z, true},
      {"fuzzy rule off", {"zhong", "guo"}, "zongguo", 0, false},
      {"fuzzy initial", {"nan", "ren"}, "lr", FuzzyOptions::n_l, true},
      {"fuzzy initial rule off", {"nan", "ren"}, "lr", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->setFuzzy(fuzzyOf(c.fuzzy));
    EXPECT_EQ(engine->readingMatches(c.syllables, c.input), c.expected);
  }
}

TEST(CanRead, AcceptsKnownWordsUsedReadingsAndReadableCharacters) {
  struct Case {
    const char* name;
    const char* word;
    const char* reading;
    int64_t fuzzy;
    bool cloud;
    std::optional<int64_t> userCount;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"system word", "你好", "nihao", 0, false, {}, true},
      {"spaces between syllables", "你好", "ni hao", 0, false, {}, true},
      {"ends in an incomplete syllable", "你好", "nih", 0, false, {}, std::nullopt},
      {"initials only", "你好", "nh", 0, false, {}, std::nullopt},
      {"fewer syllables than characters", "你好", "ni", 0, false, {}, std::nullopt},
      {"empty word", "", "", 0, false, {}, std::nullopt},
      {"character by character", "好你", "haoni", 0, false, {}, true},
      {"a character without that reading", "你好", "niha", 0, false, {}, false},
      {"character by fuzzy variant", "中国", "zongguo", FuzzyOptions::zh_z, false, {}, true},
      {"fuzzy rule off", "中国", "zongguo", 0, false, {}, false},
      {"unknown characters", "拟耗", "nihao", 0, false, {}, false},
      {"cloud word", "拟耗", "nihao", 0, true, {}, true},
      {"cloud single character", "拟你", "nini", 0, true, {}, true},
      {"used by the user", "拟耗", "nihao", 0, false, 1, true},
      {"user item never used", "拟耗", "nihao", 0, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeReadingEngine(folder);
    ASSERT_NE(engine, nullptr);
    engine->setFuzzy(fuzzyOf(c.fuzzy));
    if (c.cloud) {
      engine->setCloud(
          makeCloud({{"拟耗", {"ni", "hao"}, -8000, false}, {"拟", {"ni"}, -9000, false}}));
    }
    if (c.userCount) addUserWord(*engine, "拟耗", "ni hao", *c.userCount);
    EXPECT_EQ(engine->canRead(c.word, c.reading), c.expected);
  }
}

TEST(CodeCanType, SplitsTheCodeIntoReadingPrefixes) {
  TempFolder folder;
  auto engine = makeReadingEngine(folder);
  ASSERT_NE(engine, nullptr);
  struct Case {
    const char* word;
    const char* code;
    int64_t fuzzy;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"你好", "nihao", 0, true},
      {"你好", "nh", 0, true},
      {"你好", "nih", 0, true},
      {"你好", "nhao", 0, true},
      {"你好", "NiHao", 0, true},
      {"你好", "ni'hao", 0, true},
      {"你好", "hao", 0, false},
      {"你好", "nihaoa", 0, false},
      {"你好", "n", 0, false},
      {"你好", "hn", 0, false},
      // Every reading of a character counts, not only the one of the word's record.
      {"银行", "yh", 0, true},
      {"银行", "yx", 0, true},
      {"银行", "yinxing", 0, true},
      // A character may have to take more, or fewer, letters than it could for the next to fit.
      {"安哦", "ano", 0, true},
      {"银南", "yinan", 0, true},
      {"安哦", "nao", 0, false},
      {"中国", "zongguo", FuzzyOptions::zh_z, true},
      {"中国", "zongguo", 0, false},
      {"", "nihao", 0, std::nullopt},
      {"你好", "", 0, std::nullopt},
      {"你好", "'", 0, std::nullopt},
      {"a你", "ani", 0, std::nullopt},
      {"你😀", "ni", 0, std::nullopt},
      {"拟", "ni", 0, std::nullopt},
      {"你\xff", "ni", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.code);
    engine->setFuzzy(fuzzyOf(c.fuzzy));
    EXPECT_EQ(engine->codeCanType(c.word, c.code), c.expected);
  }
}

TEST(HasTypableSystemWord, NeedsASystemWordThatTheWholeCodeTypes) {
  struct Case {
    const char* name;
    const char* code;
    bool userWord;
    bool cloudWord;
    bool expected;
  };
  const Case cases[] = {
      {"system word", "nihao", false, false, true},
      {"typed with capitals", "NiHao", false, false, true},
      {"single system character", "nao", false, false, true},
      {"nothing spells it", "xyz", false, false, false},
      // The user's word is offered as a typed whole, but the system lexicon does not know it.
      {"only the user's word", "yinren", true, false, false},
      {"a cloud word", "yinren", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeReadingEngine(folder);
    ASSERT_NE(engine, nullptr);
    if (c.userWord) addUserWord(*engine, "银人", "yin ren", 5);
    if (c.cloudWord) engine->setCloud(makeCloud({{"银人", {"yin", "ren"}, -4000, false}}));
    EXPECT_EQ(engine->hasTypableSystemWord(c.code), c.expected);
  }
}

TEST(HasTypableSystemWord, LeavesTheLastQueryStateForItsLaterStages) {
  TempFolder folder;
  auto engine = makeReadingEngine(folder);
  ASSERT_NE(engine, nullptr);
  // Even while decodes are recorded, the check's own decode leaves the record of the user's last
  // query alone. Only the beam search records, and it runs only with a word table.
  test::setModel(*engine, &ConversionModels::bigram,
                 test::makeUnigrams(folder, {{"中国", -2000}, {"你好", -2000}}));
  test::changeSwitches(*engine, [](auto& s) { s.recordPaths = true; });
  (void)engine->queryExact("zhongguo");
  const RecordedDecode before = engine->lastDecode();
  ASSERT_EQ(before.n, 8);
  ASSERT_FALSE(before.pathTexts.empty());
  const bool typable = engine->hasTypableSystemWord("nihao");
  ASSERT_TRUE(typable);
  EXPECT_EQ(engine->lastDecode(), before);
}

TEST(MemoryConflicts, FlagsOnlyCodesThatSpellAnotherSystemWord) {
  struct Case {
    const char* name;
    const char* word;
    const char* code;
    bool expected;
  };
  const Case cases[] = {
      {"a digit in the code", "安哦", "hao1", false},
      {"a space in the code", "安哦", "ha o", false},
      {"the code types the word", "你好", "nihao", false},
      {"undecidable word", "ab", "hao", false},
      {"empty code", "你好", "", false},
      // "nao" is 脑; swapping n and a gives "ano", which types 安哦.
      {"transposition typo", "安哦", "nao", false},
      {"spells another system word", "安哦", "hao", true},
      {"spells nothing known", "安哦", "xyz", false},
      {"short code spelling a system word", "安哦", "ha", true},
      {"short code spelling nothing", "安哦", "zz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeReadingEngine(folder);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->memoryConflicts(c.word, c.code), c.expected);
  }
}

}  // namespace
}  // namespace torvik
