#include "IMECore/Cloud/CloudLexicon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "IMECore/Cloud/CloudLexiconInfo.h"
#include "Foundation/Logger.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using test::TempFolder;
using Word = CloudLexicon::Word;
using Strings = std::vector<std::string>;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string pack(const Strings& lines) { return cloudPackText(202405061530, lines); }

Strings wordTexts(const std::vector<Word>& words) {
  Strings out;
  for (const Word& w : words) out.push_back(w.w + "/" + w.p());
  return out;
}

TEST(CloudLexicon, HeaderRules) {
  struct Case {
    std::string text;
    std::optional<int64_t> version;
  };
  const Case cases[] = {
      {"#zefra-lexicon\t1\t202405061530\n", 202405061530},
      {"\n\n#zefra-lexicon\t1\t7\textra\n", 7},
      {"#zefra-lexicon\t1\t 42 \n", 42},
      {"#zefra-lexicon\t+1\t42", 42},
      {"#zefra-lexicon\t2\t42\n", std::nullopt},
      {"#zefra-lexicon\t\t42\n", std::nullopt},
      {"#zefra-lexicon\t 1\t42\n", std::nullopt},
      {"#zefra-lexicon\t1\t0\n", std::nullopt},
      {"#zefra-lexicon\t1\t-5\n", std::nullopt},
      {"#zefra-lexicon\t1\tv5\n", std::nullopt},
      {"#zefra-lexicon\t1\n", std::nullopt},
      {" #zefra-lexicon\t1\t42\n", std::nullopt},
      {"#Zefra-lexicon\t1\t42\n", std::nullopt},
      {"#zefra-lexicon\t1\t42\r\nW\t中\tzhong\t-5000\r\n", std::nullopt},
      {"W\t中\tzhong\t-5000\n#zefra-lexicon\t1\t42\n", std::nullopt},
      {"#zefra-lexicon\t1\t42\n\xFF\n", std::nullopt},
      {"", std::nullopt},
      {"\n\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = CloudLexicon::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.version.has_value());
    if (parsed && c.version) {
      EXPECT_EQ(parsed->version, *c.version);
    }
  }
}

TEST(CloudLexicon, BodyLineRules) {
  const std::string gloss120 = repeat("g", 120);
  const std::string word12 = repeat("中", 12);
  const std::string syllables12 = repeat("zhong ", 11) + "zhong";
  struct Case {
    std::string line;
    Strings words;  // word/syllables of the accepted word, if any
    std::optional<int64_t> weight;
    std::optional<std::string> gloss;
  };
  const Case cases[] = {
      {"W\t中国\tzhong guo\t-8000", {"中国/zhong guo"}, -8000, std::nullopt},
      {"W\t中国\tzhong guo\t-1000", {"中国/zhong guo"}, -3000, std::nullopt},
      {"W\t中国\tzhong guo\t+5", {"中国/zhong guo"}, -3000, std::nullopt},
      {"W\t中国\tzhong guo\t-50000", {"中国/zhong guo"}, -20000, std::nullopt},
      {"W\t中国\tzhong guo\t99999999999999999999", {}, std::nullopt, std::nullopt},
      {"W\t中国\tzhong guo\t-8000\tChina", {"中国/zhong guo"}, -8000, "China"},
      {"W\t中国\tzhong guo\t-8000\t" + gloss120, {"中国/zhong guo"}, -8000, gloss120},
      {"W\t中国\tzhong guo\t-8000\t" + gloss120 + "g", {"中国/zhong guo"}, -8000, std::nullopt},
      {" W \t\u3000中国 \t zhong  guo \t -8000 \t China ", {"中国/zhong guo"}, -8000, "China"},
      {"R\t中国\tzhong guo\t-8000", {"中国/zhong guo"}, -8000, std::nullopt},
      {"W\t中国\tzhongguo\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t中国\tZhong guo\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t中国\tng guo\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t中a\tzhong a\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t" + word12 + "\t" + syllables12 + "\t-8000",
       {word12 + "/" + syllables12},
       -8000,
       std::nullopt},
      {"W\t" + word12 + "中\t" + syllables12 + " zhong\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t中国\tzhong guo", {}, std::nullopt, std::nullopt},
      {"W\t中国\tzhong guo\t", {}, std::nullopt, std::nullopt},
      {"w\t中国\tzhong guo\t-8000", {}, std::nullopt, std::nullopt},
      {"#\t中国\tzhong guo\t-8000", {}, std::nullopt, std::nullopt},
      {"W\t\tzhong guo\t-8000", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = CloudLexicon::parse(pack({c.line}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(wordTexts(parsed->words), c.words);
    if (c.weight) {
      ASSERT_EQ(parsed->words.size(), 1u);
      EXPECT_EQ(parsed->words[0].weight, *c.weight);
      EXPECT_EQ(parsed->words[0].alt, c.line.starts_with("R"));
    }
    const auto it = parsed->glosses.find("中国");
    EXPECT_EQ(it == parsed->glosses.end() ? std::nullopt : std::optional(it->second), c.gloss);
  }
}

TEST(CloudLexicon, BlockedAndPhraseLines) {
  const auto parsed = CloudLexicon::parse(pack({
      "B\t坏词",
      "B\tbadword",
      "B\t" + repeat("x", 12),
      "B\t" + repeat("y", 13),
      "B\t",
      "B",
      "P\t你好\thello",
      "P\t你好\thi",
      "P\t" + repeat("字", 30) + "\tlong",
      "P\t" + repeat("字", 31) + "\ttoo long",
      "P\t很好\t" + repeat("g", 200),
      "P\t太好\t" + repeat("g", 201),
      "P\t空\t",
      "P\t缺",
      "# comment\twith fields",
      "X\t中国\tzhong guo\t-8000",
  }));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->blocked, (CloudLexicon::WordSet{"badword", "坏词", repeat("x", 12)}));
  const std::vector<std::pair<std::string, std::string>> phrases = {
      {"你好", "hello"},
      {"你好", "hi"},
      {repeat("字", 30), "long"},
      {"很好", repeat("g", 200)},
  };
  EXPECT_EQ(parsed->phrases, phrases);
  EXPECT_TRUE(parsed->words.empty());
}

TEST(CloudLexicon, RepeatedWordsAndGlosses) {
  const auto parsed = CloudLexicon::parse(pack({
      "W\t中国\tzhong guo\t-8000\tChina",
      "R\t中国\tzhong guo\t-4000\tthe R gloss",  // same word and syllables: dropped whole
      "W\t中国\tzhong  guo\t-5000",              // other spacing: a separate entry
      "R\t行\thang\t-6000\trow",
      "W\t行\txing\t-5000\tto walk",  // glosses belong to the word: the last wins
      "W\t行\thang\t-4000",
  }));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(wordTexts(parsed->words),
            (Strings{"中国/zhong guo", "中国/zhong guo", "行/hang", "行/xing"}));
  EXPECT_EQ(parsed->words[0].weight, -8000);
  EXPECT_EQ(parsed->words[1].weight, -5000);
  EXPECT_TRUE(parsed->words[2].alt);
  EXPECT_EQ(parsed->glosses, (CloudLexicon::GlossMap{{"中国", "China"}, {"行", "to walk"}}));
}

TEST(CloudLexicon, LookupsByCodeAbbreviationAndDigits) {
  const auto parsed = CloudLexicon::parse(pack({
      "W\t西安\txi an\t-7000",
      "W\t先\txian\t-6000",
      "W\t中国\tzhong guo\t-8000",
      "R\t先\txian\t-9000",
      "W\t现\txian\t-5000",
      "W\t先\tshan\t-4000",
  }));
  ASSERT_TRUE(parsed);
  const CloudLexicon lexicon(parsed->version, parsed->words, parsed->glosses, parsed->blocked,
                             nullptr);
  struct Case {
    std::string key;
    Strings byCode, byAbbr, byT9;
  };
  const Case cases[] = {
      {"xian", {"西安/xi an", "先/xian", "现/xian"}, {}, {}},
      {"xa", {}, {"西安/xi an"}, {}},
      {"x", {}, {"先/xian", "现/xian"}, {}},
      {"zg", {}, {"中国/zhong guo"}, {}},
      {"9426", {}, {}, {"西安/xi an", "先/xian", "现/xian"}},
      {"7426", {}, {}, {"先/shan"}},
      {"XIAN", {}, {}, {}},
      {"", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(wordTexts(lexicon.lookupCode(c.key)), c.byCode);
    EXPECT_EQ(wordTexts(lexicon.lookupAbbr(c.key)), c.byAbbr);
    EXPECT_EQ(wordTexts(lexicon.lookupT9(c.key)), c.byT9);
  }
  EXPECT_EQ(lexicon.sortedCodes(), (Strings{"shan", "xian", "zhongguo"}));
  EXPECT_EQ(lexicon.sortedAbbrs(), (Strings{"s", "x", "xa", "zg"}));
  EXPECT_EQ(lexicon.sortedT9(), (Strings{"7426", "9426", "94664486"}));

  EXPECT_EQ(lexicon.weight("先"), -4000);          // largest of all its lines
  EXPECT_EQ(lexicon.weight("先", "xian"), -6000);  // first entry under that code
  EXPECT_EQ(lexicon.weight("西安", "xian"), -7000);
  EXPECT_EQ(lexicon.weight("中国", "xian"), std::nullopt);
  EXPECT_EQ(lexicon.weight("东"), std::nullopt);
  EXPECT_EQ(lexicon.weight("东", "dong"), std::nullopt);
}

TEST(CloudLexicon, PrefixSearchOverSortedKeys) {
  const Strings keys = {"ab", "abc", "b", "xian", "zhong"};
  struct Case {
    std::string prefix;
    bool expected;
  };
  const Case cases[] = {
      {"", true},     {"a", true},       {"abc", true}, {"abcd", false}, {"xia", true},
      {"xib", false}, {"zhongg", false}, {"zz", false}, {"0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(CloudLexicon::hasPrefix(keys, c.prefix), c.expected);
  }
  EXPECT_FALSE(CloudLexicon::hasPrefix({}, ""));
}

TEST(CloudLexicon, KeysAndHanTest) {
  EXPECT_EQ(CloudLexicon::t9Key("abcdefghijklmnopqrstuvwxyz"), "22233344455566677778889999");
  EXPECT_EQ(CloudLexicon::t9Key("Ab'1ü"), "92999");
  const Strings syllables = {"zhong", "chang", "an"};
  EXPECT_EQ(CloudLexicon::code(syllables), "zhongchangan");
  EXPECT_EQ(CloudLexicon::abbreviation(syllables), "zca");
  EXPECT_TRUE(CloudLexicon::isHan(""));
  EXPECT_TRUE(CloudLexicon::isHan("\u3400\u9FFF"));
  EXPECT_FALSE(CloudLexicon::isHan("中\uA000"));
  EXPECT_FALSE(CloudLexicon::isHan("\u33FF"));
}

std::string fileText(const std::filesystem::path& path) {
  return ResourceFile::data(path).value_or("<missing>");
}

TEST(CloudLexicon, InstallWritesSortedPhrasesAndLoadsBack) {
  TempFolder folder;
  const auto dir = CloudLexicon::directory(folder / "words.db");
  EXPECT_EQ(dir, folder / "CloudLexicon");
  const auto version = writeCloudPackFolder(dir, pack({
                                                     "P\tab\tAB",
                                                     "W\t中国\tzhong guo\t-8000\tChina",
                                                     "P\ta\tA",
                                                     "B\t坏",
                                                     "R\t中国\tzhong\t-9000",
                                                     "R\t中\tzhong\t-9000",
                                                     "B\tbad",
                                                     "P\tabc\tABC",
                                                     "P\ta\tA2",
                                                 }));
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, 202405061530);
  EXPECT_EQ(fileText(dir / "phrases.tsv"), "a\t\tA2\nab\t\tAB\nabc\t\tABC\n");
  EXPECT_EQ(fileText(dir / "words.tsv"),
            "#zefra-lexicon\t1\t202405061530\n"
            "W\t中国\tzhong guo\t-8000\tChina\n"
            "R\t中\tzhong\t-9000\t\n"
            "B\tbad\n"
            "B\t坏\n");
  EXPECT_EQ(CloudLexiconInfo::installedVersion(dir), 202405061530);

  const auto lexicon = CloudLexicon::open(dir);
  ASSERT_TRUE(lexicon);
  EXPECT_EQ(lexicon->version(), 202405061530);
  EXPECT_EQ(wordTexts(lexicon->words()), (Strings{"中国/zhong guo", "中/zhong"}));
  EXPECT_TRUE(lexicon->words()[1].alt);
  EXPECT_EQ(lexicon->gloss("中国"), "China");
  EXPECT_EQ(lexicon->gloss("中"), std::nullopt);
  EXPECT_EQ(lexicon->blocked(), (CloudLexicon::WordSet{"bad", "坏"}));
  ASSERT_TRUE(lexicon->phrases());
  EXPECT_EQ(lexicon->phrases()->gloss("a"), "A2");
  EXPECT_EQ(lexicon->phrases()->gloss("ab"), "AB");
  EXPECT_EQ(lexicon->phrases()->gloss("abc"), "ABC");

  const auto dumped = dumpCloudPackFolder(dir);
  ASSERT_TRUE(dumped);
  TempFolder copy;
  ASSERT_TRUE(writeCloudPackFolder(copy.path(), *dumped));
  EXPECT_EQ(fileText(copy / "words.tsv"), fileText(dir / "words.tsv"));
  EXPECT_EQ(fileText(copy / "phrases.tsv"), fileText(dir / "phrases.tsv"));
}

TEST(CloudLexicon, InstalledSyllablesAreWrittenWithSingleSpaces) {
  TempFolder folder;
  ASSERT_TRUE(writeCloudPackFolder(
      folder.path(), pack({"W\t中国\tzhong guo\t-8000", "R\t中国\tzhong   guo\t-7000"})));
  EXPECT_EQ(fileText(folder / "words.tsv"),
            "#zefra-lexicon\t1\t202405061530\n"
            "W\t中国\tzhong guo\t-8000\t\n"
            "R\t中国\tzhong guo\t-7000\t\n");
  // Read back, the second line repeats the first and is dropped.
  const auto lexicon = CloudLexicon::open(folder.path());
  ASSERT_TRUE(lexicon);
  EXPECT_EQ(wordTexts(lexicon->words()), (Strings{"中国/zhong guo"}));
  EXPECT_EQ(lexicon->weight("中国"), -8000);
}

TEST(CloudLexicon, HeaderOnlyPackRemovesPhrasesAndBadPackWritesNothing) {
  TempFolder folder;
  ASSERT_TRUE(writeCloudPackFolder(folder.path(), pack({"P\ta\tA"})));
  ASSERT_TRUE(std::filesystem::exists(folder / "phrases.tsv"));
  const std::string headerOnly = "#zefra-lexicon\t1\t9\n";
  EXPECT_EQ(CloudLexicon::install(headerOnly, folder.path()), 9);
  EXPECT_FALSE(std::filesystem::exists(folder / "phrases.tsv"));
  EXPECT_EQ(fileText(folder / "words.tsv"), headerOnly);
  const auto lexicon = CloudLexicon::open(folder.path());
  ASSERT_TRUE(lexicon);
  EXPECT_TRUE(lexicon->words().empty());
  EXPECT_FALSE(lexicon->phrases());

  const Strings badPacks = {"#zefra-lexicon\t2\t10\nP\tb\tB\n", "\xFF\xFE",
                            "#zefra-lexicon\t1\t10\nP\t\xC3\tB\n"};
  for (const std::string& bad : badPacks) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CloudLexicon::install(bad, folder.path()), std::nullopt);
    EXPECT_EQ(fileText(folder / "words.tsv"), headerOnly);
    EXPECT_FALSE(std::filesystem::exists(folder / "phrases.tsv"));
  }
}

TEST(CloudLexicon, OpenIgnoresPhraseLinesInWordsAndRefusesBadFolders) {
  TempFolder folder;
  EXPECT_FALSE(CloudLexicon::open(folder.path()));
  ASSERT_TRUE(writeTextFile(folder / "words.tsv", "#zefra-lexicon\t1\t3\nP\ta\tA\nB\tx\n"));
  auto lexicon = CloudLexicon::open(folder.path());
  ASSERT_TRUE(lexicon);
  EXPECT_FALSE(lexicon->phrases());
  EXPECT_EQ(lexicon->blocked(), (CloudLexicon::WordSet{"x"}));

  ASSERT_TRUE(writeTextFile(folder / "words.tsv", "#zefra-lexicon\t1\t3\nB\t\xFF\n"));
  EXPECT_FALSE(CloudLexicon::open(folder.path()));
  ASSERT_TRUE(writeTextFile(folder / "words.tsv", "#zefra-lexicon\t1\t0\n"));
  EXPECT_FALSE(CloudLexicon::open(folder.path()));
}

TEST(CloudLexicon, OpenLogsOneLineForAFileThereButUnusable) {
  const std::string sound = "#zefra-lexicon\t1\t3\nW\t中国\tzhong guo\t-8000\n";
  struct Case {
    const char* name;
    std::optional<std::string> words;  // see test::put
    std::optional<std::string> phrases;
    const char* file;    // the file the line names
    const char* reason;  // empty: no line
    bool opens;
  };
  const Case cases[] = {
      {"no pack installed", std::nullopt, std::nullopt, "words.tsv", "", false},
      {"sound pack", sound, std::nullopt, "words.tsv", "", true},
      {"words not UTF-8", sound + "B\t\xFF\n", std::nullopt, "words.tsv", "not UTF-8 text", false},
      {"words a folder", test::kFolder, std::nullopt, "words.tsv", "not a regular file", false},
      {"zeroed header", std::string(5, '\0') + sound.substr(5), std::nullopt, "words.tsv",
       "not a word pack header", false},
      {"version 0", "#zefra-lexicon\t1\t0\n", std::nullopt, "words.tsv", "not a word pack header",
       false},
      {"phrases a folder", sound, test::kFolder, "phrases.tsv", "not a regular file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    test::put(folder / "words.tsv", c.words);
    test::put(folder / "phrases.tsv", c.phrases);
    platform::LogCapture capture;
    EXPECT_EQ(CloudLexicon::open(folder.path()) != nullptr, c.opens);
    test::expectRefusal(capture.messages(), folder / c.file, c.reason);
  }
}

// A damaged pack folder gives a smaller or empty lexicon, never a crash: random body lines and a
// random phrase table.
TEST(CloudLexicon, HostilePackFolder) {
  TempFolder folder;
  std::mt19937 random(77);
  const Strings atoms = {"W",
                         "R",
                         "B",
                         "P",
                         "\t",
                         " ",
                         "中",
                         "国",
                         "zhong",
                         "guo",
                         "-8000",
                         "\u3000",
                         "\n",
                         "x",
                         "#",
                         "+",
                         "99999999999999999999999"};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::string body;
    for (int i = 0; i < 300; ++i) body += atoms[random() % atoms.size()];
    std::string phrases;
    for (int i = 0; i < 200; ++i) phrases += static_cast<char>(random() % 256);
    ASSERT_TRUE(writeTextFile(folder / "words.tsv", "#zefra-lexicon\t1\t5\n" + body));
    ASSERT_TRUE(writeTextFile(folder / "phrases.tsv", phrases));
    const auto lexicon = CloudLexicon::open(folder.path());
    ASSERT_TRUE(lexicon);
    for (const auto& word : lexicon->words()) {
      EXPECT_TRUE(CloudLexicon::isHan(word.w));
      EXPECT_GE(word.weight, CloudLexicon::kMinWeight);
      EXPECT_LE(word.weight, CloudLexicon::kMaxWeight);
      EXPECT_FALSE(lexicon->lookupCode(CloudLexicon::code(word.syl)).empty());
    }
    // Random bytes are almost never a searchable table and are refused; the words still load.
    if (const auto phrases = lexicon->phrases()) {
      for (const char* key : {"", "中国", "a", "\t"}) (void)phrases->gloss(key);
    }
  }
}

TEST(CloudLexiconInfo, InstalledVersion) {
  TempFolder folder;
  EXPECT_EQ(CloudLexiconInfo::installedVersion(folder / "missing"), 0);
  struct Case {
    std::string words;
    int64_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {"#zefra-lexicon\t1\t202405061530\nW\t中\tzhong\t-5000\n", 202405061530},
      {"#zefra-lexicon\t\t1\t\t77", 77},  // empty fields are dropped here
      {"#zefra-lexicon\t9\t77\n", 77},    // the format version plays no part
      {"#zefra-lexicon\t1\t 77\n", 0},    // not trimmed
      {"#zefra-lexico\t1\t77\n", 0},
      {"#zefra-lexicon\t1\n77\n", 0},
      {"#zefra-lexicon\t1\t77" + repeat(" ", 60) + "\n", 0},  // the field is cut at 64 bytes
      {"#zefra-lexicon\t1\t77\t" + repeat("中", 20), 0},      // a character cut at 64 bytes
      {"#zefra-lexicon\t1\t77\t" + repeat("中", 10) + "\n", 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    ASSERT_TRUE(writeTextFile(folder / "words.tsv", c.words));
    EXPECT_EQ(CloudLexiconInfo::installedVersion(folder.path()), c.expected);
    EXPECT_EQ(CloudLexicon::installedVersion(folder.path()), c.expected);
  }
}

TEST(CloudLexiconInfo, VersionText) {
  EXPECT_EQ(CloudLexiconInfo::versionText(202405061530), "2024-05-06 15:30");
  EXPECT_EQ(CloudLexiconInfo::versionText(42), "42");
  EXPECT_EQ(CloudLexiconInfo::versionText(0), "0");
  EXPECT_EQ(CloudLexiconInfo::versionText(2024050615301), "2024050615301");
}

}  // namespace
}  // namespace torvik
