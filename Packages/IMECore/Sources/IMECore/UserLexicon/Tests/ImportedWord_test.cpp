#include "IMECore/UserLexicon/ImportedWord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Item = UserLexicon::Item;
using Counts = UserLexicon::ImportCounts;
using Peer = UserLexiconTestPeer;
using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;
constexpr double kMonthAgo = kNow - 2592000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ---- Acceptance --------------------------------------------------------------------------------

TEST(ImportedWordAccept, FiltersAndNormalisesForeignWords) {
  struct Case {
    const char* name;
    std::string word;
    Words syllables;
    int64_t count;
    std::optional<double> time;
    std::optional<ImportedWord> expected;
  };
  const Case cases[] = {
      {"two syllables, two characters",
       "你好",
       {"ni", "hao"},
       2,
       kNow - 60,
       ImportedWord{"你好", {"ni", "hao"}, 2, kNow - 60}},
      {"one syllable for two characters", "你好", {"nihao"}, 2, kNow - 60, std::nullopt},
      {"three syllables for two characters", "你好", {"ni", "hao", "a"}, 2, kNow, std::nullopt},
      {"capitals and lve",
       "略色",
       {"LVE", "se"},
       2,
       kNow - 60,
       ImportedWord{"略色", {"lue", "se"}, 2, kNow - 60}},
      {"nve becomes nue",
       "虐待",
       {"Nve", "dai"},
       3,
       kNow - 60,
       ImportedWord{"虐待", {"nue", "dai"}, 3, kNow - 60}},
      {"lv stays",
       "绿色",
       {"lv", "se"},
       2,
       kNow - 60,
       ImportedWord{"绿色", {"lv", "se"}, 2, kNow - 60}},
      {"not a syllable", "你好", {"ni", "hoa"}, 2, kNow - 60, std::nullopt},
      {"syllable with a space", "你好", {"ni", "hao "}, 2, kNow - 60, std::nullopt},
      {"once, four characters",
       "中华民族",
       {"zhong", "hua", "min", "zu"},
       1,
       kNow - 60,
       ImportedWord{"中华民族", {"zhong", "hua", "min", "zu"}, 1, kNow - 60}},
      {"once, five characters",
       "中华人民国",
       {"zhong", "hua", "ren", "min", "guo"},
       1,
       kNow - 60,
       std::nullopt},
      {"twice, five characters",
       "中华人民国",
       {"zhong", "hua", "ren", "min", "guo"},
       2,
       kNow - 60,
       ImportedWord{"中华人民国", {"zhong", "hua", "ren", "min", "guo"}, 2, kNow - 60}},
      {"eight characters",
       "一二三四五六七八",
       {"yi", "er", "san", "si", "wu", "liu", "qi", "ba"},
       5,
       kNow - 60,
       ImportedWord{
           "一二三四五六七八", {"yi", "er", "san", "si", "wu", "liu", "qi", "ba"}, 5, kNow - 60}},
      {"nine characters",
       "一二三四五六七八九",
       {"yi", "er", "san", "si", "wu", "liu", "qi", "ba", "jiu"},
       5,
       kNow - 60,
       std::nullopt},
      {"single character", "好", {"hao"}, 5, kNow - 60, std::nullopt},
      {"count zero", "你好", {"ni", "hao"}, 0, kNow - 60, std::nullopt},
      {"negative count", "你好", {"ni", "hao"}, -3, kNow - 60, std::nullopt},
      {"count above the cap",
       "你好",
       {"ni", "hao"},
       9,
       kNow - 60,
       ImportedWord{"你好", {"ni", "hao"}, 5, kNow - 60}},
      {"largest count",
       "你好",
       {"ni", "hao"},
       std::numeric_limits<int64_t>::max(),
       kNow - 60,
       ImportedWord{"你好", {"ni", "hao"}, 5, kNow - 60}},
      {"Latin letter", "你a", {"ni", "a"}, 2, kNow - 60, std::nullopt},
      {"full-width digit", "你１", {"ni", "yi"}, 2, kNow - 60, std::nullopt},
      {"Han outside the basic planes' blocks",
       "你\U00020000",
       {"ni", "a"},
       2,
       kNow - 60,
       std::nullopt},
      {"compatibility ideograph",
       "\uF900\uFAFF",
       {"gai", "a"},
       2,
       kNow - 60,
       ImportedWord{"\uF900\uFAFF", {"gai", "a"}, 2, kNow - 60}},
      {"empty word", "", {}, 2, kNow - 60, std::nullopt},
      {"invalid UTF-8", "\xe4\xbd\xa0\xe5\xa5", {"ni", "hao"}, 2, kNow - 60, std::nullopt},
      {"time in the future",
       "你好",
       {"ni", "hao"},
       2,
       kNow + 60,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"time now",
       "你好",
       {"ni", "hao"},
       2,
       kNow,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"time zero",
       "你好",
       {"ni", "hao"},
       2,
       0.0,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"negative time",
       "你好",
       {"ni", "hao"},
       2,
       -5.0,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"no time",
       "你好",
       {"ni", "hao"},
       2,
       std::nullopt,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"NaN time",
       "你好",
       {"ni", "hao"},
       2,
       kNaN,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"infinite time",
       "你好",
       {"ni", "hao"},
       2,
       kInfinity,
       ImportedWord{"你好", {"ni", "hao"}, 2, kMonthAgo}},
      {"a second after 1970",
       "你好",
       {"ni", "hao"},
       2,
       1.0,
       ImportedWord{"你好", {"ni", "hao"}, 2, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportedWord::accept(c.word, c.syllables, c.count, c.time, kNow), c.expected);
  }
}

TEST(ImportedWordAccept, HanRangesAndSyllableCase) {
  struct HanCase {
    std::string text;
    bool han;
  };
  const HanCase hanCases[] = {
      {"", true},          {"中文", true},        {"\u3400", true}, {"\u9FFF", true},
      {"\u33FF", false},   {"\uA000", false},     {"\uF900", true}, {"\uFAFF", true},
      {"\uFB00", false},   {"\U00020000", false}, {"中 文", false}, {"中\u3002", false},
      {"\xe4\xb8", false}, {"\xff", false},
  };
  for (const auto& c : hanCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ImportedWord::isHan(c.text), c.han);
  }

  EXPECT_EQ(ImportedWord::normalize(Words{"LVE", "nVe", "lve ", "lver", "Zhong", "", "NV"}),
            (Words{"lue", "nue", "lve ", "lver", "zhong", "", "nv"}));
}

// ---- JSON coding -------------------------------------------------------------------------------

TEST(ImportedWordCoding, ListsRoundTrip) {
  const std::vector<ImportedWord> lists[] = {
      {},
      {{"你好", {"ni", "hao"}, 3, 1699999999.25}, {"略色", {"lue", "se"}, 1, 12}},
      {{"\"引号\"\\", {"yin", "hao"}, 5, 0.5}},
  };
  for (const auto& words : lists) {
    SCOPED_TRACE(words.size());
    const auto json = ImportedWord::encodeList(words);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(ImportedWord::decodeList(*json), words);
  }

  // Exactly the four keys, in a stable order; times that JSON cannot hold become 0 and bytes that
  // are not UTF-8 U+FFFD, so the text still reads back.
  const std::vector<ImportedWord> odd{{"你\xff", {"ni"}, 2, kNaN}, {"好", {}, 1, -kInfinity}};
  EXPECT_EQ(ImportedWord::encodeList(odd),
            R"([{"word":"你�","syllables":["ni"],"count":2,"time":0.0},)"
            R"({"word":"好","syllables":[],"count":1,"time":0.0}])");
}

TEST(ImportedWordCoding, DecodingAcceptsOnlyWholeRecords) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::vector<ImportedWord>> expected;
  };
  const std::vector<ImportedWord> one{{"你好", {"ni", "hao"}, 2, 1.5}};
  const Case cases[] = {
      {"keys in any order, other keys ignored",
       R"([{"time":1.5,"extra":[1],"count":2,"syllables":["ni","hao"],"word":"你好"}])", one},
      {"count written as a whole float",
       R"([{"word":"你好","syllables":["ni","hao"],"count":2.0,"time":1.5}])", one},
      {"integer time", R"([{"word":"你好","syllables":["ni","hao"],"count":2,"time":7}])",
       std::vector<ImportedWord>{{"你好", {"ni", "hao"}, 2, 7}}},
      {"empty array", "[]", std::vector<ImportedWord>{}},
      {"missing word", R"([{"syllables":["ni","hao"],"count":2,"time":1.5}])", std::nullopt},
      {"missing syllables", R"([{"word":"你好","count":2,"time":1.5}])", std::nullopt},
      {"missing count", R"([{"word":"你好","syllables":["ni","hao"],"time":1.5}])", std::nullopt},
      {"missing time", R"([{"word":"你好","syllables":["ni","hao"],"count":2}])", std::nullopt},
      {"null time", R"([{"word":"你好","syllables":["ni","hao"],"count":2,"time":null}])",
       std::nullopt},
      {"word a number", R"([{"word":5,"syllables":["ni","hao"],"count":2,"time":1.5}])",
       std::nullopt},
      {"syllables a string", R"([{"word":"你好","syllables":"ni hao","count":2,"time":1.5}])",
       std::nullopt},
      {"a syllable a number", R"([{"word":"你好","syllables":["ni",1],"count":2,"time":1.5}])",
       std::nullopt},
      {"count a string", R"([{"word":"你好","syllables":["ni","hao"],"count":"2","time":1.5}])",
       std::nullopt},
      {"count with a fraction",
       R"([{"word":"你好","syllables":["ni","hao"],"count":2.5,"time":1.5}])", std::nullopt},
      {"count beyond int64",
       R"([{"word":"你好","syllables":["ni","hao"],"count":9223372036854775808,"time":1.5}])",
       std::nullopt},
      {"time a string", R"([{"word":"你好","syllables":["ni","hao"],"count":2,"time":"1.5"}])",
       std::nullopt},
      {"one bad record spoils the list",
       R"([{"word":"你好","syllables":["ni","hao"],"count":2,"time":1.5},{"word":"好"}])",
       std::nullopt},
      {"element not an object", R"([["你好"]])", std::nullopt},
      {"object at the top", R"({"word":"你好","syllables":["ni","hao"],"count":2,"time":1.5})",
       std::nullopt},
      {"truncated", R"([{"word":"你好","syllables":["ni","hao"],"count":2,"time":1.5})",
       std::nullopt},
      {"invalid UTF-8 in a string",
       "[{\"word\":\"\xe4\xbd\",\"syllables\":[],\"count\":2,\"time\":1.5}]", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportedWord::decodeList(c.json), c.expected);
  }
}

// ---- The hand-off file -------------------------------------------------------------------------

TEST(ImportedWordHandOffFile, WritesAPrivateFileThatReadsBack) {
  test::TempFolder folder;
  const auto path = folder / "Torvik" / std::string(ImportedWord::kHandOffFileName);
  const std::vector<ImportedWord> words{{"你好", {"ni", "hao"}, 3, kNow - 5},
                                        {"中国", {"zhong", "guo"}, 1, kMonthAgo}};
  ASSERT_TRUE(ImportedWord::writeHandOffFile(path, words).has_value());
  EXPECT_EQ(ImportedWord::readHandOffFile(path), words);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(ImportedWordHandOffFile, ReadFailuresAreTold) {
  using Failure = ImportedWord::ReadFailure;
  test::TempFolder folder;
  folder.write("bad.json", R"([{"word":"你好"}])");
  folder.write("big.json", "");
  std::filesystem::resize_file(folder / "big.json", ImportedWord::kMaxHandOffFileBytes + 1);
  std::filesystem::create_directory(folder / "folder.json");
  ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
  struct Case {
    const char* name;
    Failure failure;
  };
  const Case cases[] = {
      {"absent.json", Failure::missing},  {"bad.json", Failure::undecodable},
      {"big.json", Failure::tooLarge},    {"folder.json", Failure::unreadable},
      {"fifo.json", Failure::unreadable}, {"absent/below.json", Failure::missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ImportedWord::readHandOffFile(folder / c.name);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.failure);
  }
}

// ---- Merging into the user lexicon -------------------------------------------------------------

struct Fixture {
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  UserLexicon lexicon{std::nullopt, UserLexicon::Options{.clock = clock}};
};

Words keysOf(const UserLexicon& lexicon) {
  Words keys;
  for (const auto& [key, item] : lexicon.items()) keys.push_back(key);
  return keys;
}

TEST(UserLexiconImport, MergesAcceptedWordsThatAreNewOrStronger) {
  struct Case {
    const char* name;
    std::vector<ImportedWord> words;
    Counts counts;
    Words keys;                  // every item key afterwards, in table order
    std::optional<Item> stored;  // the item under the key of the last imported word
  };
  // Seeded: 你好|ni hao used 3 times 100 s ago, 是非|shi fei tentative, 坏人 blocked.
  const Words seededKeys{"你好|ni hao", "是非|shi fei"};
  const Words withZhongguo{"你好|ni hao", "是非|shi fei", "中国|zhong guo"};
  const Case cases[] = {
      {"weaker count changes nothing",
       {{"你好", {"ni", "hao"}, 2, kNow - 50}},
       {0, 0},
       seededKeys,
       Item{"你好", "ni hao", 3, kNow - 100, false}},
      {"equal count changes nothing",
       {{"你好", {"ni", "hao"}, 3, kNow - 50}},
       {0, 0},
       seededKeys,
       Item{"你好", "ni hao", 3, kNow - 100, false}},
      {"higher count and a later time",
       {{"你好", {"ni", "hao"}, 5, kNow - 50}},
       {0, 1},
       seededKeys,
       Item{"你好", "ni hao", 5, kNow - 50, false}},
      {"higher count keeps the later stored time",
       {{"你好", {"ni", "hao"}, 4, kNow - 500}},
       {0, 1},
       seededKeys,
       Item{"你好", "ni hao", 4, kNow - 100, false}},
      {"a count above the cap is stored capped",
       {{"你好", {"ni", "hao"}, 1000, kNow - 50}},
       {0, 1},
       seededKeys,
       Item{"你好", "ni hao", 5, kNow - 50, false}},
      {"a future time cannot make the word look newer",
       {{"你好", {"ni", "hao"}, 5, kNow + 1e9}},
       {0, 1},
       seededKeys,
       Item{"你好", "ni hao", 5, kNow - 100, false}},
      {"a tentative item is confirmed with its own count",
       {{"是非", {"shi", "fei"}, 1, kNow - 10}},
       {0, 1},
       seededKeys,
       Item{"是非", "shi fei", 1, kNow, false}},
      {"new word",
       {{"中国", {"zhong", "guo"}, 4, kNow - 7}},
       {1, 0},
       withZhongguo,
       Item{"中国", "zhong guo", 4, kNow - 7, false}},
      {"new word with a future time is dated a month back",
       {{"中国", {"zhong", "guo"}, 2, kNow + 60}},
       {1, 0},
       withZhongguo,
       Item{"中国", "zhong guo", 2, kMonthAgo, false}},
      {"syllables are normalised before the key is formed",
       {{"略色", {"LVE", "Se"}, 2, kNow - 7}},
       {1, 0},
       {"你好|ni hao", "是非|shi fei", "略色|lue se"},
       Item{"略色", "lue se", 2, kNow - 7, false}},
      {"a word listed twice is merged twice",
       {{"中国", {"zhong", "guo"}, 2, kNow - 1}, {"中国", {"zhong", "guo"}, 3, kNow - 9}},
       {1, 1},
       withZhongguo,
       Item{"中国", "zhong guo", 3, kNow - 1, false}},
      {"blocked word", {{"坏人", {"huai", "ren"}, 5, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"syllables not matching characters",
       {{"中国", {"zhongguo"}, 5, kNow}},
       {0, 0},
       seededKeys,
       std::nullopt},
      {"not a syllable", {{"中国", {"zhong", "gou "}, 5, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"single character", {{"是", {"shi"}, 5, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"not Han", {{"中a", {"zhong", "a"}, 5, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"seventeen characters",
       {{"啊啊啊啊啊啊啊啊啊啊啊啊啊啊啊啊啊", Words(17, "a"), 5, kNow}},
       {0, 0},
       seededKeys,
       std::nullopt},
      {"five characters used once",
       {{"中华人民国", {"zhong", "hua", "ren", "min", "guo"}, 1, kNow}},
       {0, 0},
       seededKeys,
       std::nullopt},
      {"count zero", {{"中国", {"zhong", "guo"}, 0, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"empty word", {{"", {}, 5, kNow}}, {0, 0}, seededKeys, std::nullopt},
      {"invalid UTF-8",
       {{"\xe4\xb8\xad\xe5", {"zhong", "guo"}, 5, kNow}},
       {0, 0},
       seededKeys,
       std::nullopt},
      {"empty list", {}, {0, 0}, seededKeys, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Peer::insert(f.lexicon, Item{"你好", "ni hao", 3, kNow - 100, false});
    Peer::insert(f.lexicon, Item{"是非", "shi fei", 1, kNow, true});
    f.lexicon.block("坏人");
    EXPECT_TRUE(f.lexicon.hasCodePrefix("ni"));  // builds a sorted list that a rebuild drops
    f.lexicon.setDirty(false);

    EXPECT_EQ(f.lexicon.importWords(c.words), c.counts);
    EXPECT_EQ(keysOf(f.lexicon), c.keys);
    const bool changed = c.counts.added + c.counts.updated > 0;
    EXPECT_EQ(f.lexicon.dirty(), changed);
    EXPECT_EQ(Peer::sortedCodes(f.lexicon).has_value(), !changed);
    if (c.stored) {
      const Item* item = f.lexicon.items().get(c.stored->key());
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(*item, *c.stored);
    }
  }
}

TEST(UserLexiconImport, ImportedWordsAreIndexedAndFrozenLexiconsUntouched) {
  Fixture f;
  const std::vector<ImportedWord> words{{"中国", {"zhong", "guo"}, 2, kNow - 5}};
  EXPECT_EQ(f.lexicon.importWords(words), (Counts{1, 0}));
  const std::vector<Item> expected{{"中国", "zhong guo", 2, kNow - 5, false}};
  EXPECT_EQ(f.lexicon.lookupCode("zhongguo"), expected);
  EXPECT_EQ(f.lexicon.lookupAbbr("zg"), expected);
  EXPECT_EQ(f.lexicon.lookupT9("94664486"), expected);

  f.lexicon.setFrozen(true);
  f.lexicon.setDirty(false);
  EXPECT_EQ(f.lexicon.importWords(std::vector<ImportedWord>{{"你好", {"ni", "hao"}, 2, kNow}}),
            (Counts{0, 0}));
  EXPECT_EQ(f.lexicon.count(), 1);
  EXPECT_FALSE(f.lexicon.dirty());
}

TEST(UserLexiconImport, OnlySoManyRecordsAreLookedAt) {
  const auto limit = static_cast<size_t>(ImportedWord::kMaxImportRecords);
  struct Case {
    const char* name;
    size_t validAt;  // index of the one acceptable record in a list of limit + 1
    Counts counts;
  };
  const Case cases[] = {
      {"last record within the limit", limit - 1, {1, 0}},
      {"first record past the limit", limit, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The other records are refused by their count alone, so the list stays cheap to go through.
    std::vector<ImportedWord> words(limit + 1);
    words[c.validAt] = {"中国", {"zhong", "guo"}, 2, kNow - 5};
    EXPECT_EQ(f.lexicon.importWords(words), c.counts);
  }
}

TEST(UserLexiconImport, ImportAboveTheCapEvicts) {
  Fixture f;
  f.lexicon.setMaxItems(3);  // keeps 2
  Peer::insert(f.lexicon, Item{"甲乙", "jia yi", 5, kNow, std::nullopt});
  Peer::insert(f.lexicon, Item{"丙丁", "bing ding", 1, kNow, std::nullopt});
  const std::vector<ImportedWord> words{{"中国", {"zhong", "guo"}, 3, kNow - 1},
                                        {"你好", {"ni", "hao"}, 2, kNow - 1}};
  EXPECT_EQ(f.lexicon.importWords(words), (Counts{2, 0}));
  EXPECT_EQ(keysOf(f.lexicon), (Words{"甲乙|jia yi", "中国|zhong guo"}));
  EXPECT_TRUE(f.lexicon.lookupCode("nihao").empty());
}

}  // namespace
}  // namespace torvik
