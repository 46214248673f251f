#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "IMECore/Auxiliary/FollowTable.h"
#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/TableLines.h"
#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using Strings = std::vector<std::string>;
using test::TempFolder;

TEST(TableLineStarts, OneStartPerLineAndNoneAfterAFinalLineFeed) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"", {0}},        {"a", {0}},       {"a\n", {0}},
      {"a\nb", {0, 2}}, {"\n\n", {0, 1}}, {"ab\n\ncd\n", {0, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto starts = tableLineStarts(c.bytes, 4);
    ASSERT_TRUE(starts);
    EXPECT_EQ(*starts, c.expected);
  }
}

TEST(FollowTable, FindsExactlyTheWordsLineInKeyByteOrder) {
  TempFolder folder;
  const auto path = folder / "follow.tsv";
  // Given out of order: the writer must sort by key bytes, so "a" comes before "a\x01" (a
  // whole-line sort would not) and "z" before "é" (unsigned bytes).
  const FollowRow rows[] = {
      {"中国", {"人", "队"}}, {"中", {"国", "文"}}, {"é", {"e"}}, {"z", {"zz"}},
      {"a\x01", {"ctl"}},     {"a", {"b", "c"}},    {"我们", {}},
  };
  ASSERT_TRUE(writeFollowTable(path, rows));
  const auto table = FollowTable::open(path);
  ASSERT_TRUE(table);

  struct Case {
    std::string word;
    Strings expected;
  };
  const Case cases[] = {
      {"中", {"国", "文"}},
      {"中国", {"人", "队"}},
      {"é", {"e"}},
      {"z", {"zz"}},
      {"a\x01", {"ctl"}},
      {"a", {"b", "c"}},
      {"我们", {}},
      {"中国人", {}},
      {"我", {}},
      {"", {}},
      {"A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(table->followers(c.word), c.expected);
  }
}

TEST(FollowTable, DropsEmptyPiecesAndKeepsFurtherTabsInTheText) {
  const auto table = FollowTable::fromBytes("a\t  x  y \nb\tp\tq r\nc\t\n");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->followers("a"), (Strings{"x", "y"}));
  EXPECT_EQ(table->followers("b"), (Strings{"p\tq", "r"}));
  EXPECT_EQ(table->followers("c"), Strings{});
}

TEST(SortedTables, EmptyFileOpensAndMissingFileDoesNot) {
  TempFolder folder;
  ASSERT_TRUE(writeTextFile(folder / "empty.tsv", ""));
  const auto follow = FollowTable::open(folder / "empty.tsv");
  const auto gloss = GlossTable::open(folder / "empty.tsv");
  ASSERT_TRUE(follow);
  ASSERT_TRUE(gloss);
  EXPECT_EQ(follow->lines().lineCount(), 1u);
  EXPECT_EQ(follow->followers(""), Strings{});
  EXPECT_EQ(gloss->gloss(""), std::nullopt);
  EXPECT_EQ(gloss->gloss("a", "a"), std::nullopt);
  EXPECT_FALSE(FollowTable::open(folder / "missing.tsv"));
  EXPECT_FALSE(GlossTable::open(folder / "missing.tsv"));
}

TEST(GlossTable, ChoosesTheLineByReadingWithFallbacks) {
  TempFolder folder;
  const auto path = folder / "gloss.tsv";
  const GlossRow rows[] = {
      {"行", "xing", "to walk"},   {"行", "hang", "row"},
      {"银行", "yinhang", "bank"}, {"银", "yin", "silver"},
      {"空", "kong", ""},          {"空", "kong4", "free time"},
      {"你好", "", "hello"},       {"长城", "changcheng", "Great Wall"},
  };
  ASSERT_TRUE(writeGlossTable(path, rows));
  const auto table = GlossTable::open(path);
  ASSERT_TRUE(table);

  struct Case {
    std::string word;
    std::optional<std::string> pinyin;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"行", std::nullopt, "to walk"},
      {"行", "hang", "row"},
      {"行", "xing", "to walk"},
      {"行", "heng", std::nullopt},  // one character, no line with that reading
      {"银行", "yinxing", "bank"},   // longer word falls back to its first line
      {"银行", std::nullopt, "bank"},
      {"银", std::nullopt, "silver"},      // a byte prefix of 银行 finds only its own line
      {"空", std::nullopt, std::nullopt},  // the chosen line's gloss is empty: no other line tried
      {"空", "kong4", "free time"},
      {"你好", std::nullopt, "hello"},
      {"你好", "nihao", "hello"},
      {"长", std::nullopt, std::nullopt},
      {"长城长", std::nullopt, std::nullopt},
      {"Hello", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word + " " + c.pinyin.value_or("-"));
    std::optional<std::string_view> pinyin;
    if (c.pinyin) pinyin = *c.pinyin;
    EXPECT_EQ(table->gloss(c.word, pinyin), c.expected);
  }
}

TEST(GlossTable, LinesWithoutTabsOrFinalLineFeedAndInvalidUtf8) {
  // Sorted by bytes: 末 (E6 9C AB) before 词 (E8 AF 8D); the last line has no LF.
  const auto table = GlossTable::fromBytes(
      "bare\n末\tmo\tmo\n词\t\tab\xFF"
      "c\tx");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->gloss("bare"), std::nullopt);
  EXPECT_EQ(table->gloss("词"),
            "ab\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(table->gloss("末", "mo"), "mo");
}

// Lookups over bytes that break every rule of the format must stay inside the data. The tables
// are built over exact-size heap copies, so a read one byte past the end is an ASan error.
TEST(SortedTables, HostileBytesNeverReadOutsideTheData) {
  std::mt19937 random(20240229);
  const std::string alphabet =
      "\t\n \x01"
      "ab\xC3\xA9\xE4\xB8\xAD\xFF";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) {
      bytes += (random() % 4 == 0) ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
    }
    SCOPED_TRACE(round);
    const auto follow = FollowTable::fromBytes(bytes);
    const auto gloss = GlossTable::fromBytes(bytes);
    ASSERT_TRUE(follow);
    ASSERT_TRUE(gloss);
    Strings keys = {"", "a", "ab", "\t", "\n", "\xFF", "\xE4\xB8\xAD", "zzzz"};
    // Keys cut from the data itself reach the equal-key paths.
    for (int k = 0; k < 8 && !bytes.empty(); ++k) {
      const size_t start = random() % bytes.size();
      keys.push_back(bytes.substr(start, random() % 6));
    }
    for (const std::string& key : keys) {
      (void)follow->followers(key);
      (void)gloss->gloss(key);
      (void)gloss->gloss(key, "a");
      (void)gloss->gloss(key, "");
    }
  }
}

TEST(SortedTables, AFileThatCannotBeSearchedIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // see test::put
    const char* reason;                  // empty: opens without a line
  };
  const Case cases[] = {
      {"missing", std::nullopt, ""},
      {"empty", "", ""},
      {"folder", test::kFolder, "not a regular file"},
      {"sound, no final LF", "a\tr\tA\nb\t\t\nz\tq\tQ\nzz\t", ""},
      {"equal keys", "a\tx\na\ty\n", ""},
      {"not UTF-8", "a\tx\n\xFF\ty\n", "not UTF-8 text"},
      {"zeroed", std::string(8, '\0'), "line 1 has no key and TAB"},
      {"cut inside a key", "a\tx\nb\ty\nc", "line 3 has no key and TAB"},
      {"empty line", "a\tx\n\nb\ty\n", "line 2 has no key and TAB"},
      // "ab" sorts after "a" and before "b"; bytes above 0x7F after ASCII.
      {"out of order", "a\tx\nab\ty\n\xC3\xA9\tz\nb\tw\n", "keys out of order at line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder / "follow.tsv";
    test::put(path, c.content);
    {
      platform::LogCapture capture;
      const bool opened = FollowTable::open(path) != nullptr;
      EXPECT_EQ(opened, c.content && *c.content != test::kFolder && !*c.reason);
      test::expectRefusal(capture.messages(), path, c.reason);
    }
    platform::LogCapture capture;
    (void)GlossTable::open(path);
    test::expectRefusal(capture.messages(), path, c.reason);
  }
}

// A mapped file has no bytes after its end: lookups of keys that run to it stay inside.
TEST(SortedTables, MappedFileWithoutFinalLineFeed) {
  TempFolder folder;
  const auto path = folder / "mapped.tsv";
  ASSERT_TRUE(writeTextFile(path, "a\tr\tA\nz\tq\tQ\nzz\t"));
  const auto gloss = GlossTable::open(path);
  const auto follow = FollowTable::open(path);
  ASSERT_TRUE(gloss);
  ASSERT_TRUE(follow);
  for (const char* key : {"", "a", "b", "z", "zz", "zzz", "b\n"}) {
    SCOPED_TRACE(key);
    (void)gloss->gloss(key, "r");
    (void)follow->followers(key);
  }
  EXPECT_EQ(gloss->gloss("zz"), std::nullopt);
  EXPECT_EQ(gloss->gloss("z", "q"), "Q");
}

}  // namespace
}  // namespace torvik
