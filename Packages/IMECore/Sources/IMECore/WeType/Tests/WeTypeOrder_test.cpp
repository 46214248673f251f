#include "IMECore/WeType/WeTypeOrder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/wetype/WeTypeWriter.h"

namespace torvik {
namespace {

using Texts = std::vector<std::string>;
using tools::WeTypeWriter::OrderRecord;
namespace WeTypeWriter = tools::WeTypeWriter;

// Given out of order, so the writer's sort is what makes the binary search work; "é" (bytes
// C3 A9) must sort after every ASCII key as an unsigned byte.
std::vector<OrderRecord> records() {
  return {
      {"nihao", {"你好", "拟好"}},
      {"é", {"e"}},
      {"ni", {"你", "呢", "尼"}},
      {"a", {}},
      {"nihaoma", {"你好吗"}},
      {"n", {"嗯"}},
      {"zhong", {"中", "种", "重"}},
      {"hao", {"好", "号"}},
      {"zz", {"zz"}},
      {"shi", {"是", "时", "事", "十"}},
      {"b", {"不"}},
      {"wo", {"我"}},
  };
}

std::shared_ptr<const WeTypeOrder> build(const test::TempFolder& folder,
                                         std::vector<OrderRecord> rs) {
  const auto path = folder / "wetype_order.tsv";
  const auto written = WeTypeWriter::writeOrderFile(path, std::move(rs));
  EXPECT_TRUE(written.has_value()) << (written ? "" : written.error());
  return WeTypeOrder::open(path);
}

TEST(WeTypeOrder, OrderFindsExactlyTheTypedKey) {
  test::TempFolder folder;
  const auto table = build(folder, records());
  ASSERT_TRUE(table);
  struct Case {
    std::string key;
    std::optional<Texts> texts;
  };
  const Case cases[] = {
      {"ni", Texts{"你", "呢", "尼"}},
      {"n", Texts{"嗯"}},
      {"nihao", Texts{"你好", "拟好"}},
      {"nihaoma", Texts{"你好吗"}},
      {"a", Texts{}},
      {"b", Texts{"不"}},
      {"zz", Texts{"zz"}},
      {"é", Texts{"e"}},
      {"wo", Texts{"我"}},
      {"nih", std::nullopt},
      {"nihaom", std::nullopt},
      {"nihaomaa", std::nullopt},
      {"", std::nullopt},
      {"aa", std::nullopt},
      {"c", std::nullopt},
      {"zzz", std::nullopt},
      {"NI", std::nullopt},
      {"ni\t", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(table->order(c.key), c.texts);
  }
  // Asking again answers from the same index.
  EXPECT_EQ(table->order("shi"), (Texts{"是", "时", "事", "十"}));
}

TEST(WeTypeOrder, ReadsLinesAsTheyStand) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string key;
    std::optional<Texts> texts;
  };
  const Case cases[] = {
      {"comments are not records", "# a\tx\na\ty\n#b\tz\nb\tw\n", "b", Texts{"w"}},
      {"commented key is absent", "# a\tx\n#b\tz\nc\tw\n", "#b", std::nullopt},
      {"empty fields are dropped", "ni\t\t你\t\t尼\t\n", "ni", Texts{"你", "尼"}},
      {"last line without LF", "a\tx\nni\t你", "ni", Texts{"你"}},
      {"key alone at the end", "a\tx\nni", "ni", Texts{}},
      {"key alone before LF", "ni\nnia\tx\n", "ni", Texts{}},
      {"invalid UTF-8 replaced", "ni\t\xff你\n", "ni", Texts{"\xEF\xBF\xBD你"}},
      {"CR stays in the text", "ni\t你\r\n", "ni", Texts{"你\r"}},
      {"only comments", "# nothing\n", "a", std::nullopt},
      {"empty line has the empty key", "\nb\tx\n", "", Texts{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto table = WeTypeOrder::open(folder.write("wetype_order.tsv", c.bytes));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->order(c.key), c.texts);
  }
}

TEST(WeTypeOrder, UnsortedFileMissesButStaysInBounds) {
  test::TempFolder folder;
  const auto table = WeTypeOrder::open(folder.write("wetype_order.tsv", "z\t1\nb\t2\na\t3"));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->order("b"), Texts{"2"});  // the middle line is still found
  EXPECT_EQ(table->order("a"), std::nullopt);
  EXPECT_EQ(table->order("z"), std::nullopt);
}

TEST(WeTypeOrder, OpenFailsWithoutAFileToReadAndLogsWhyForOneThere) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // see test::put
    const char* reason;                  // empty: no line
  };
  const Case cases[] = {
      {"missing", std::nullopt, ""},
      {"empty", "", "empty"},
      {"folder", test::kFolder, "not a regular file"},
      {"zeroed", std::string(12, '\0'), "not text (holds NUL bytes)"},
      {"a NUL inside", std::string("ni\t\xE4\xBD\xA0\n\0ao\t\n", 12), "holds NUL bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto path = folder / "wetype_order.tsv";
    test::put(path, c.content);
    platform::LogCapture capture;
    EXPECT_FALSE(WeTypeOrder::open(path));
    test::expectRefusal(capture.messages(), path, c.reason);
  }
}

TEST(WeTypeOrderWriter, RefusesRecordsTheReaderCouldNotFind) {
  struct Case {
    std::string name;
    std::vector<OrderRecord> records;
  };
  const Case cases[] = {
      {"empty key", {{"", {"x"}}}},
      {"comment key", {{"#a", {"x"}}}},
      {"tab in key", {{"a\tb", {"x"}}}},
      {"invalid key", {{"\xff", {"x"}}}},
      {"empty text", {{"a", {"x", ""}}}},
      {"line break in text", {{"a", {"x\ny"}}}},
      {"duplicate key", {{"a", {"x"}}, {"b", {"y"}}, {"a", {"z"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(WeTypeWriter::buildOrder(c.records).has_value());
  }
}

TEST(WeTypeOrderWriter, TextFormAndDumpRoundTrip) {
  const std::string text = "# order\nni\t你\t\t尼\r\n\nhao\t好\na\n";
  const auto parsed = WeTypeWriter::parseOrderText(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, (std::vector<OrderRecord>{{"ni", {"你", "尼"}}, {"hao", {"好"}}, {"a", {}}}));
  EXPECT_FALSE(WeTypeWriter::parseOrderText("a\tx\n\tno key\n").has_value());

  test::TempFolder folder;
  const auto path = folder / "wetype_order.tsv";
  ASSERT_TRUE(WeTypeWriter::writeOrderFile(path, *parsed).has_value());
  const auto dump = WeTypeWriter::dumpOrderFile(path);
  ASSERT_TRUE(dump.has_value()) << dump.error();
  EXPECT_EQ(*dump, "# wetype_order.tsv: 3 records\na\nhao\t好\nni\t你\t尼\n");
  const auto again = WeTypeWriter::parseOrderText(*dump);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(WeTypeWriter::buildOrder(*again), WeTypeWriter::buildOrder(*parsed));

  const auto unsorted = folder.write("unsorted.tsv", "z\t1\nb\t2\na\t3\n");
  EXPECT_EQ(WeTypeWriter::dumpOrderFile(unsorted),
            "# wetype_order.tsv: 3 records\n# not found: z\nb\t2\n# not found: a\n");
}

}  // namespace
}  // namespace torvik
