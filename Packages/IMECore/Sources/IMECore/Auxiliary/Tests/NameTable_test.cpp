#include "IMECore/Auxiliary/NameTable.h"

#include <gtest/gtest.h>

#include "Foundation/Logger.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TableIndexLabel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {


std::vector<std::string> texts(const std::vector<NameTable::Name>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(n.text);
  return out;
}

TEST(NameTable, KeepsTheFourBestPerCodeStably) {
  const NameTable table(
      "张五\tzhang wu\t5\n"
      "张九甲\tzhang wu\t9\n"
      "张九乙\tzhang wu\t9\n"
      "张一\tzhang wu\t1\n"
      "张七\tzhang wu\t7\n");
  EXPECT_EQ(texts(table.names("zhangwu")),
            (std::vector<std::string>{"张九甲", "张九乙", "张七", "张五"}));
  EXPECT_EQ(table.count(), 5);
  const auto best = table.names("zhangwu").front();
  EXPECT_EQ(best, (NameTable::Name{"张九甲", {"zhang", "wu"}, 9}));
}

TEST(NameTable, SkipsMalformedLinesAndComments) {
  struct Case {
    std::string line;
    int64_t count;
    std::string code;  // where an accepted line is filed
  };
  const Case cases[] = {
      {"李四\tli si\t", 0, ""},
      {"李四\tli si\tabc", 0, ""},
      {"李四\tli si\t 3", 0, ""},
      {"\tli si\t3", 0, ""},
      {"李四\tli si", 0, ""},
      {"#李四\tli si\t3", 0, ""},
      {" #李四\tli si\t3", 1, "lisi"},  // only a "#" in the first column starts a comment
      {"李四\tli  si \t-3", 1, "lisi"},
      {"李四\tli si\t+3\textra", 1, "lisi"},
      {"李四\t\t3", 1, ""},
      {"李四\tli si\t3\r\n王五\twang wu\t2", 0, ""},  // CR LF is no line end: the score is bad
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const NameTable table(c.line + "\n");
    EXPECT_EQ(table.count(), c.count);
    EXPECT_EQ(table.names(c.code).size(), static_cast<size_t>(c.count));
  }
}

TEST(NameTable, OnlyCommentsGiveAnEmptyTable) {
  const NameTable table("# names\n#\tzhang\t1\n\n");
  EXPECT_EQ(table.count(), 0);
  EXPECT_TRUE(table.names("zhang").empty());
  EXPECT_TRUE(table.names("").empty());
}

TEST(NameTable, OpenReadsTheFileAndLogsOneLineForAFileThereButUnusable) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // see test::put
    const char* reason;                  // empty: no line
    std::optional<int64_t> count;        // none: no table
  };
  const Case cases[] = {
      {"missing", std::nullopt, "", std::nullopt},
      {"empty", "", "", 0},
      {"folder", test::kFolder, "not a regular file", std::nullopt},
      {"not UTF-8", "\xD5\xC5\xCE\xB0\tzhang wei\t9\n", "not UTF-8 text", std::nullopt},
      {"zeroed", std::string(8, '\0'), "no usable lines", 0},
      {"sound", "张伟\tzhang wei\t9\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto path = folder / "names.tsv";
    test::put(path, c.content);
    platform::LogCapture capture;
    const auto table = NameTable::open(path);
    ASSERT_EQ(table != nullptr, c.count.has_value());
    if (table) {
      EXPECT_EQ(table->count(), *c.count);
    }
    test::expectRefusal(capture.messages(), path, c.reason);
  }
}

TEST(NameTable, AnIndexBuiltFromItsTextIsReadInPlace) {
  // Four names to a code and a fifth that falls off; two codes.
  const std::string text =
      "张一\tzhang yi\t1\n张二\tzhang yi\t2\n张三\tzhang yi\t3\n"
      "张四\tzhang yi\t4\n张五\tzhang yi\t5\n李伟\tli wei\t9\n";
  // The same bytes but for the scores, which the index keeps for itself.
  std::string onDisk = text;
  for (char& c : onDisk) c = c >= '1' && c <= '9' ? '0' : c;
  test::TempFolder folder;
  const auto path = folder / "names.tsv";
  test::put(path, onDisk);
  test::put(TableIndex::pathFor(path), test::relabelledIndex(NameTable::index(text), onDisk));
  platform::LogCapture capture;
  const auto table = NameTable::open(path);
  ASSERT_TRUE(table);
  EXPECT_TRUE(capture.messages().empty());
  const NameTable built(text);
  EXPECT_EQ(table->count(), 6);
  for (const char* code : {"zhangyi", "liwei", "zhang", ""}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(table->names(code), built.names(code));
  }
  EXPECT_EQ(table->names("liwei").front(), (NameTable::Name{"李伟", {"li", "wei"}, 9}));
}

TEST(NameTable, AStaleIndexIsRefusedAndADamagedOneReadsNothingPastTheText) {
  const std::string text = "张伟\tzhang wei\t9\n";
  const std::string longer = "王芳\twang fang\t3\n张伟\tzhang wei\t9\n";
  struct Case {
    const char* name;
    std::string index;
    const char* reason;
    std::vector<std::string> zhangwei;
  };
  const Case cases[] = {
      {"built from other text", NameTable::index(longer), "another version", {"张伟"}},
      // Read in place, but its names lie past the end of the text: dropped, not read.
      {"names past the text", test::relabelledIndex(NameTable::index(longer), text), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto path = folder / "names.tsv";
    test::put(path, text);
    test::put(TableIndex::pathFor(path), c.index);
    platform::LogCapture capture;
    const auto table = NameTable::open(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(texts(table->names("zhangwei")), c.zhangwei);
    test::expectRefusal(capture.messages(), TableIndex::pathFor(path), c.reason);
  }
}

}  // namespace
}  // namespace torvik
