#include "IMECore/Wubi/WubiTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Lexicon/ResourceFile.h"
#include "TestSupport/TempFolder.h"
#include "tools/wubi/WubiWriter.h"

namespace torvik {
namespace {

using Entry = WubiTable::Entry;
namespace WubiWriter = tools::WubiWriter;

std::shared_ptr<const WubiTable> build(const test::TempFolder& folder, std::vector<Entry> entries) {
  const auto path = folder / "wubi86.bin";
  const auto written = WubiWriter::writeFile(path, std::move(entries));
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error());
  return WubiTable::open(path);
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A table laid out by hand from whole rows (each with its own TAB and LF bytes), for rows the
// writer would refuse and for damaged files.
std::string rawTable(const std::vector<std::string>& forward, const std::vector<std::string>& rev) {
  std::string forwardText;
  std::string forwardIndex;
  for (const auto& row : forward) {
    putU32(forwardIndex, static_cast<uint32_t>(forwardText.size()));
    forwardText += row;
  }
  std::string revText;
  std::string revIndex;
  for (const auto& row : rev) {
    putU32(revIndex, static_cast<uint32_t>(revText.size()));
    revText += row;
  }
  std::string out = "WBT1";
  const auto offText = static_cast<uint32_t>(28 + forwardIndex.size());
  const auto offRevIndex = static_cast<uint32_t>(offText + forwardText.size());
  putU32(out, static_cast<uint32_t>(forward.size()));
  putU32(out, 28);
  putU32(out, offText);
  putU32(out, static_cast<uint32_t>(rev.size()));
  putU32(out, offRevIndex);
  putU32(out, static_cast<uint32_t>(offRevIndex + revIndex.size()));
  return out + forwardIndex + forwardText + revIndex + revText;
}

std::vector<std::string> codesOf(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.code);
  return out;
}

std::vector<std::string> codesIn(const WubiTable& table, WubiTable::RowRange range) {
  std::vector<std::string> out;
  for (int64_t row = range.lower; row < range.upper; ++row) out.push_back(table.entry(row)->code);
  return out;
}

// Rows a, aa, aaa, ab, b with weights that put the heaviest completion of "a" last.
std::vector<Entry> prefixRows() {
  return {{"a", "甲", 5}, {"aa", "乙", 10}, {"aaa", "丙", 20}, {"ab", "丁", 30}, {"b", "戊", 1}};
}

TEST(WubiTable, RangeHoldsEveryCodeThatBeginsWithTheKey) {
  test::TempFolder folder;
  const auto table = build(folder, prefixRows());
  ASSERT_TRUE(table);
  struct Case {
    std::string key;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"a", {"a", "aa", "aaa", "ab"}},
      {"", {"a", "aa", "aaa", "ab", "b"}},
      {"aa", {"aa", "aaa"}},
      {"ab", {"ab"}},
      {"aaaa", {}},
      {"ac", {}},
      {"c", {}},
      {"A", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(codesIn(*table, table->range(c.key)), c.codes);
  }
}

TEST(WubiTable, ExactGivesOnlyRowsOfThatCodeInFileOrder) {
  test::TempFolder folder;
  auto rows = prefixRows();
  // Same code: heavier first, equal weights in input order.
  rows.push_back({"a", "乂", 5});
  rows.push_back({"a", "乃", 7});
  const auto table = build(folder, rows);
  ASSERT_TRUE(table);

  EXPECT_EQ(table->exact("a"),
            (std::vector<Entry>{{"a", "乃", 7}, {"a", "甲", 5}, {"a", "乂", 5}}));
  EXPECT_EQ(table->exact("aaa"), (std::vector<Entry>{{"aaa", "丙", 20}}));
  EXPECT_TRUE(table->exact("").empty());
  EXPECT_TRUE(table->exact("ac").empty());
  EXPECT_TRUE(table->exact("aaaa").empty());
}

TEST(WubiTable, CompletionsAreLongerCodesHeaviestFirstWithinTheScanLimit) {
  test::TempFolder folder;
  const auto table = build(folder, prefixRows());
  ASSERT_TRUE(table);
  struct Case {
    std::string name;
    std::string code;
    int64_t limit;
    int64_t scanLimit;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {"all of a", "a", 30, 6000, {"ab", "aaa", "aa"}},
      {"limit keeps the heaviest", "a", 2, 6000, {"ab", "aaa"}},
      // The range of "a" starts a, aa: the heavier ab beyond is never read.
      {"scan limit counts skipped rows", "a", 30, 2, {"aa"}},
      {"empty code", "", 30, 6000, {"ab", "aaa", "aa", "a", "b"}},
      {"no longer code", "ab", 30, 6000, {}},
      {"no such prefix", "c", 30, 6000, {}},
      {"zero limit", "a", 0, 6000, {}},
      {"zero scan limit", "a", 30, 0, {}},
      {"huge limits",
       "a",
       std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max(),
       {"ab", "aaa", "aa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codesOf(table->completions(c.code, c.limit, c.scanLimit)), c.codes);
  }
}

TEST(WubiTable, CompletionsOfEqualWeightKeepFileOrderAndDoNotDisplaceAFullList) {
  test::TempFolder folder;
  const auto table =
      build(folder, {{"k", "口", 0}, {"ka", "一", 4}, {"kb", "二", 4}, {"kc", "三", 4}});
  ASSERT_TRUE(table);
  EXPECT_EQ(codesOf(table->completions("k", 30, 100)),
            (std::vector<std::string>{"ka", "kb", "kc"}));
  EXPECT_EQ(codesOf(table->completions("k", 2, 100)), (std::vector<std::string>{"ka", "kb"}));
}

TEST(WubiTable, EntryDecodesMissingAndMalformedFieldsAsEmptyOrZero) {
  test::TempFolder folder;
  const auto path = folder.write(
      "wubi86.bin",
      rawTable({"abc\tx\n", "abd\ty\t12x\n", "abe\tz\t+5\textra\n", "abf\t\xff\t-3\n", "abg\t\n"},
               {}));
  const auto table = WubiTable::open(path);
  ASSERT_TRUE(table);
  struct Case {
    int64_t row;
    std::optional<Entry> entry;
  };
  const Case cases[] = {
      {0, Entry{"abc", "x", 0}}, {1, Entry{"abd", "y", 0}},
      {2, Entry{"abe", "z", 5}}, {3, Entry{"abf", "\uFFFD", -3}},
      {4, Entry{"abg", "", 0}},  {-1, std::nullopt},
      {5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(table->entry(c.row), c.entry);
  }
  EXPECT_EQ(codesOf(table->completions("ab", 10, 10)),
            (std::vector<std::string>{"abe", "abc", "abd", "abg", "abf"}));
}

TEST(WubiTable, ReverseTableKeepsTheLongestCodeOfEachSingleCharacter) {
  test::TempFolder folder;
  const auto table = build(folder, {
                                       {"k", "中", 100},
                                       {"khk", "中", 50},
                                       {"kh", "中", 80},
                                       {"wqiy", "你", 10},
                                       {"wqiz", "你", 20},
                                       {"wqix", "你", 20},
                                       {"khlg", "中国", 90},
                                       {"lgyi", "国", 60},
                                   });
  ASSERT_TRUE(table);
  EXPECT_EQ(table->revCount(), 3);
  EXPECT_EQ(table->fullCode("中"), "khk");
  // Equal lengths: the heavier code; equal weights: the first in code order.
  EXPECT_EQ(table->fullCode("你"), "wqix");
  EXPECT_EQ(table->fullCode("中国"), std::nullopt);
  EXPECT_EQ(table->fullCode(""), std::nullopt);
  EXPECT_EQ(table->fullCode("人"), std::nullopt);
  EXPECT_EQ(table->code("中国"), "khlg");
}

TEST(WubiTable, WordCodeFollowsTheWordRule) {
  test::TempFolder folder;
  const auto table = build(folder, {
                                       {"abcd", "一", 0},
                                       {"efgh", "二", 0},
                                       {"ijkl", "三", 0},
                                       {"mnop", "四", 0},
                                       {"qrst", "五", 0},
                                       {"u", "六", 0},
                                       {"vw", "七", 0},
                                   });
  ASSERT_TRUE(table);
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"一", "abcd"},         {"一二", "abef"},   {"一二三", "aeij"},     {"一二三四", "aeim"},
      {"一二三四五", "aeiq"}, {"六二", "uef"},  // a short full code gives what it has
      {"一二六", "aeu"},      {"一七", "abvw"},   {"一八", std::nullopt},  // 八 has no full code
      {"八", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(table->code(c.text), c.code);
  }
}

TEST(WubiTable, OpenRefusesMissingShortAndInconsistentFiles) {
  test::TempFolder folder;
  std::string header28 = rawTable({}, {});
  ASSERT_EQ(header28.size(), 28u);
  std::string wrongMagic = rawTable({"a\tx\t1\n"}, {});
  wrongMagic[3] = '2';
  std::string hugeCount = rawTable({"a\tx\t1\n"}, {});
  hugeCount[4] = hugeCount[5] = hugeCount[6] = hugeCount[7] = '\xff';
  std::string indexPastEnd = rawTable({"a\tx\t1\n"}, {});
  indexPastEnd[8] = indexPastEnd[9] = indexPastEnd[10] = indexPastEnd[11] = '\xff';
  std::string rowPastEnd = rawTable({"a\tx\t1\n"}, {});
  rowPastEnd[28] = rowPastEnd[29] = rowPastEnd[30] = rowPastEnd[31] = '\xff';
  std::string countZeroed = rawTable({"a\tx\t1\n", "b\ty\t2\n"}, {"x\ta\n", "y\tb\n"});
  countZeroed[4] = 0;
  std::string revCountZeroed = rawTable({"a\tx\t1\n", "b\ty\t2\n"}, {"x\ta\n", "y\tb\n"});
  revCountZeroed[16] = 0;
  std::string revTextPastEnd = rawTable({"a\tx\t1\n"}, {"x\ta\n"});
  revTextPastEnd[24] = revTextPastEnd[25] = revTextPastEnd[26] = revTextPastEnd[27] = '\xff';
  // Offsets whose rows still look sound: the header's reverse count (1) read as a row offset
  // gives a row with an empty code; the forward index read from the reverse one.
  std::string indexInHeader = rawTable({"a\tx\t1\n"}, {"x\ta\n"});
  indexInHeader[8] = 16;
  std::string indexOverReverse = rawTable({"a\tx\t1\n"}, {"x\ta\n"});
  std::copy_n(indexOverReverse.begin() + 20, 4, indexOverReverse.begin() + 8);

  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: no file at all
    bool opens;
  };
  const Case cases[] = {
      {"sound control", rawTable({"a\tx\t1\n", "b\ty\t2\n"}, {"x\ta\n", "y\tb\n"}), true},
      {"missing file", std::nullopt, false},
      {"empty file", std::string(), false},
      {"28-byte file with a correct header", header28, false},
      {"wrong magic", wrongMagic, false},
      {"row count beyond the file", hugeCount, false},
      {"index offset beyond the file", indexPastEnd, false},
      {"row offset beyond the file", rowPastEnd, false},
      {"reverse text area beyond the file", revTextPastEnd, false},
      {"forward count zeroed", countZeroed, false},
      {"reverse count zeroed", revCountZeroed, false},
      {"forward index inside the header", indexInHeader, false},
      {"forward index over the reverse index", indexOverReverse, false},
      {"no reverse rows", rawTable({"a\tx\t1\n"}, {}), true},
      {"forward row without a TAB", rawTable({"abc\n"}, {}), false},
      {"forward code ended by LF before a TAB", rawTable({"ab\nc\tx\t1\n"}, {}), false},
      {"last forward row without its LF", rawTable({"a\tx\t1\n", "b\ty\t2"}, {}), false},
      {"reverse row without a TAB", rawTable({"a\tx\t1\n"}, {"x a\n"}), false},
      {"last reverse row without its LF", rawTable({"a\tx\t1\n"}, {"x\ta"}), false},
      {"forward rows out of order", rawTable({"b\tx\t1\n", "a\ty\t2\n"}, {}), false},
      {"extension before its code", rawTable({"ab\tx\t1\n", "a\ty\t2\n"}, {}), false},
      {"reverse text twice", rawTable({"a\tx\t1\n"}, {"x\ta\n", "x\tb\n"}), false},
      {"reverse rows out of order", rawTable({"a\tx\t1\n"}, {"y\ta\n", "x\tb\n"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.bytes ? folder.write("t.bin", *c.bytes) : folder / "absent.bin";
    EXPECT_EQ(WubiTable::open(path) != nullptr, c.opens);
  }
}

// Every truncation and many single-byte corruptions of a real table: each either fails to open
// or answers every query without reading outside the mapping (the sanitizers watch the reads).
TEST(WubiTable, DamagedFilesNeverReadOutsideTheMapping) {
  test::TempFolder folder;
  const auto bytes = WubiWriter::build(
      {{"a", "工", 9}, {"aaaa", "工", 3}, {"khk", "中", 8}, {"khlg", "中国", 7}, {"wq", "你", 2}});
  ASSERT_TRUE(bytes);
  const auto exercise = [](const WubiTable& table) {
    for (const char* code : {"", "a", "k", "kh", "khlg", "wq", "z"}) {
      (void)table.exact(code);
      (void)table.completions(code, 30, 6000);
    }
    for (const char* text : {"工", "中", "中国", "你", "中国你工", ""}) (void)table.code(text);
    for (int64_t row = -1; row <= table.count(); ++row) (void)table.entry(row);
  };
  const auto path = folder / "damaged.bin";
  for (size_t n = 0; n < bytes->size(); ++n) {
    SCOPED_TRACE("truncated to " + std::to_string(n));
    folder.write("damaged.bin", bytes->substr(0, n));
    // Every proper prefix loses the last row's LF or a table.
    EXPECT_EQ(WubiTable::open(path), nullptr);
  }
  int opened = 0;
  for (size_t at = 0; at < bytes->size(); ++at) {
    for (const char value : {'\t', '\n', '\xff'}) {
      std::string damaged = *bytes;
      damaged[at] = value;
      folder.write("damaged.bin", damaged);
      if (const auto table = WubiTable::open(path)) {
        ++opened;
        exercise(*table);
      }
    }
  }
  // Damage to weights and texts leaves a sound structure, so the queries did run.
  EXPECT_GT(opened, 0);
}

TEST(WubiWriter, RefusesWhatTheFormatCannotHold) {
  struct Case {
    std::string name;
    Entry entry;
    std::string error;
  };
  const Case cases[] = {
      {"five-letter code", {"abcde", "字", 1}, "is not 1 to 4 lower-case letters"},
      {"empty code", {"", "字", 1}, "is not 1 to 4 lower-case letters"},
      {"upper-case code", {"Ab", "字", 1}, "is not 1 to 4 lower-case letters"},
      {"digit in code", {"a1", "字", 1}, "is not 1 to 4 lower-case letters"},
      {"TAB in code", {"a\tb", "字", 1}, "is not 1 to 4 lower-case letters"},
      {"empty text", {"ab", "", 1}, "empty text"},
      {"TAB in text", {"ab", "字\t", 1}, "tab or line break"},
      {"LF in text", {"ab", "字\n", 1}, "tab or line break"},
      {"CR in text", {"ab", "\r字", 1}, "tab or line break"},
      {"invalid UTF-8", {"ab", "\xe5\xad", 1}, "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = WubiWriter::build({{"a", "工", 1}, c.entry});
    ASSERT_FALSE(built.has_value());
    EXPECT_NE(built.error().find("entry 2"), std::string::npos) << built.error();
    EXPECT_NE(built.error().find(c.error), std::string::npos) << built.error();
  }
}

TEST(WubiWriter, ParseTextNamesTheFirstBadLine) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: parses
  };
  const Case cases[] = {
      {"comments, blanks and CR LF", "# code\ttext\tweight\n\nkhk\t中\t9\r\nwq\t你\t-2\n", ""},
      {"two fields", "khk\t中\t9\nwq\t你\n", "line 2: expected code TAB text TAB weight"},
      {"four fields", "khk\t中\t9\t1\n", "line 1: expected"},
      {"weight not a number", "\nkhk\t中\t9x\n", "line 2: weight \"9x\" is not an integer"},
      {"weight beyond 64 bits", "khk\t中\t99999999999999999999\n", "line 1: weight"},
      {"code too long", "khkhk\t中\t9\n", "line 1: code \"khkhk\""},
      {"upper-case code", "KHK\t中\t9\n", "line 1: code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = WubiWriter::parseText(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, (std::vector<Entry>{{"khk", "中", 9}, {"wq", "你", -2}}));
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
    }
  }
}

TEST(WubiWriter, DumpBuildsBackToTheSameBytes) {
  test::TempFolder folder;
  const std::vector<Entry> entries = {
      {"khlg", "中国", 5200},
      {"khk", "中", 9000},
      {"k", "中", std::numeric_limits<int64_t>::max()},
      {"k", "口", std::numeric_limits<int64_t>::min()},
      {"wqvb", "你好", 0},
      {"wq", "你", 12},
  };
  const auto bytes = WubiWriter::build(entries);
  ASSERT_TRUE(bytes);
  const auto table = WubiTable::open(folder.write("wubi86.bin", *bytes));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->exact("k"),
            (std::vector<Entry>{{"k", "中", std::numeric_limits<int64_t>::max()},
                                {"k", "口", std::numeric_limits<int64_t>::min()}}));

  const std::string dump = WubiWriter::dumpText(*table);
  EXPECT_TRUE(dump.starts_with("# wubi86.bin: 6 rows, 3 reverse rows\n")) << dump;
  const auto parsed = WubiWriter::parseText(dump);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(WubiWriter::build(*parsed), bytes);
}

}  // namespace
}  // namespace torvik
