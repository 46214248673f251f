#include "IMECore/L10n/StringsTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Entries = std::vector<StringsTable::Entry>;

TEST(StringsTable, ParsesTheTextFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    Entries expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"one entry", R"("设置" = "Settings";)", {{"设置", "Settings"}}},
      {"spaces, line breaks and comments",
       "/* header\n * more */\n\"a\"\t=\r\n\"b\" ; // trailing\n// line\n\"c\" = /* in between */ "
       "\"d\";",
       {{"a", "b"}, {"c", "d"}}},
      {"byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", {{"a", "b"}}},
      {"escapes", R"("q\"\\\'" = "x\n\t\r\u00e9\U4E2D\uD83D\uDE00";)", {{"q\"\\'", "x\n\t\ré中😀"}}},
      {"key alone", R"("OK";)", {{"OK", "OK"}}},
      {"later entry replaces", R"("a" = "1"; "b" = "2"; "a" = "3";)", {{"a", "3"}, {"b", "2"}}},
      {"comment markers inside strings", R"("/* a */" = "// b";)", {{"/* a */", "// b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = StringsTable::parse(c.bytes);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->entries(), c.expected);
  }
}

TEST(StringsTable, RefusesMalformedBytes) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"missing semicolon", R"("a" = "b")"},
      {"missing value", R"("a" = ;)"},
      {"unquoted key", R"(a = "b";)"},
      {"unterminated string", R"("a" = "b;)"},
      {"backslash at the end", "\"a\" = \"b\\"},
      {"unterminated comment", R"("a" = "b"; /* open)"},
      {"unknown escape", R"("a" = "\q";)"},
      {"short unicode escape", R"("a" = "\u12";)"},
      {"lone high surrogate", R"("a" = "\uD83D";)"},
      {"lone low surrogate", R"("a" = "\uDE00";)"},
      {"high surrogate then a letter", R"("a" = "\uD83Dx";)"},
      {"invalid UTF-8", "\"a\" = \"\xC3\";"},
      {"too large", std::string(StringsTable::kMaxFileBytes + 1, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(StringsTable::parse(c.bytes).has_value());
  }
}

TEST(StringsTable, DropsEntriesWhosePlaceholdersDifferFromTheKey) {
  std::vector<std::string> dropped;
  const auto table = StringsTable::parse(
      R"("共 %lld 个" = "%lld in all";
         "第 %d 页" = "page %lld";
         "%@ 和 %d" = "%d and %@";
         "删除 %@？" = "Delete?";
         "100%%" = "100%%";)",
      &dropped);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(dropped, (std::vector<std::string>{"第 %d 页", "%@ 和 %d", "删除 %@？"}));
  EXPECT_EQ(table->entries(), (Entries{{"共 %lld 个", "%lld in all"}, {"100%%", "100%%"}}));
}

TEST(StringsTable, OpensAFileOrGivesNull) {
  test::TempFolder folder;
  EXPECT_EQ(StringsTable::open(folder / "missing.strings"), nullptr);
  EXPECT_EQ(StringsTable::open(folder.write("bad.strings", "\"a\" =")), nullptr);
  const auto table = StringsTable::open(folder.write("ok.strings", R"("好" = "good";)"));
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->find("好"), nullptr);
  EXPECT_EQ(*table->find("好"), "good");
  EXPECT_EQ(table->find("坏"), nullptr);
}

TEST(Placeholders, FillsEachKindInOrder) {
  struct Case {
    const char* name;
    std::string format;
    std::vector<LocalizedArgument> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"64-bit integer", "共 %lld 条", {int64_t{-9007199254740993}}, "共 -9007199254740993 条"},
      {"32-bit integer", "第 %d 页", {int64_t{3}}, "第 3 页"},
      {"text", "删除“%@”？", {std::string("你好")}, "删除“你好”？"},
      {"several in order", "%@：%d/%lld", {std::string("a"), int64_t{1}, int64_t{2}}, "a：1/2"},
      {"percent sign", "100%% %d", {int64_t{5}}, "100% 5"},
      {"other sequences stay", "%s %ld %", {}, "%s %ld %"},
      {"missing argument is empty", "%d-%@", {int64_t{1}}, "1-"},
      {"extra arguments are ignored", "x", {int64_t{1}}, "x"},
      {"kinds are not enforced", "%d %@", {std::string("t"), int64_t{7}}, "t 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatPlaceholders(c.format, c.arguments), c.expected);
  }
  EXPECT_EQ(placeholders("%lld%%%d %@ %ld"),
            (std::vector<PlaceholderKind>{PlaceholderKind::integer64, PlaceholderKind::integer32,
                                          PlaceholderKind::text}));
}

}  // namespace
}  // namespace torvik
