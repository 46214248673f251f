#include "IMECore/Import/ForeignIMEImport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Import/Tests/LevelDBFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using Words = std::vector<std::string>;
using Pairs = LevelDBReader::Pairs;
using Row = ForeignIMEImport::AppleRow;

constexpr double kNow = 1'800'000'000;
constexpr double kMonthAgo = kNow - 2592000;

// ---- Simplified Pinyin rows --------------------------------------------------------------------

// The bytes of `text` as the database stores a column: UTF-16 little-endian.
std::string utf16le(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

TEST(ForeignIMEImportApple, RowsAreCutByTheirSyllableLengths) {
  struct Case {
    const char* name;
    std::string reading;
    std::string surface;
    std::string lengths;
    std::optional<ImportedWord> expected;
  };
  const Case cases[] = {
      {"two syllables", "nihao", "你好", "23", ImportedWord{"你好", {"ni", "hao"}, 1, kMonthAgo}},
      {"a cut passes the end", "nihao", "你好", "24", std::nullopt},
      {"the reading is not used up", "nihao", "你好", "22", std::nullopt},
      {"no lengths", "nihao", "你好", "", std::nullopt},
      {"nothing at all", "", "", "", std::nullopt},
      {"a zero length", "nihao", "你好", "023", std::nullopt},
      {"a letter for a length", "nihao", "你好", "2a", std::nullopt},
      {"a fraction for a length", "nihao", "你好", "2\u00BD", std::nullopt},
      {"a large whole number passes the end", "nihao", "你好", "\u4E07", std::nullopt},
      {"full-width digits are whole numbers", "nihao", "你好", "\uFF12\uFF13",
       ImportedWord{"你好", {"ni", "hao"}, 1, kMonthAgo}},
      {"capitals are lower-cased", "NiHao", "你好", "23",
       ImportedWord{"你好", {"ni", "hao"}, 1, kMonthAgo}},
      {"lve becomes lue", "lvehao", "略好", "33",
       ImportedWord{"略好", {"lue", "hao"}, 1, kMonthAgo}},
      {"cuts that are not syllables", "nihao", "你好", "32", std::nullopt},
      {"four characters", "zhonghuaminzu", "中华民族", "5332",
       ImportedWord{"中华民族", {"zhong", "hua", "min", "zu"}, 1, kMonthAgo}},
      {"five characters are too long for one use", "zhonghuarenminguo", "中华人民国", "53333",
       std::nullopt},
      {"a single character", "hao", "好", "3", std::nullopt},
      {"surface longer than the cuts", "nihao", "你好吗", "23", std::nullopt},
      {"surface not Han", "nihao", "ni好", "23", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMEImport::appleWord(c.reading, c.surface, c.lengths, kNow), c.expected);
  }
}

TEST(ForeignIMEImportApple, StoredColumnsAreDecodedFirst) {
  struct Case {
    const char* name;
    Row row;
    std::optional<ImportedWord> expected;
  };
  const Case cases[] = {
      {"all columns",
       {utf16le(u"nihao"), utf16le(u"你好"), utf16le(u"23")},
       ImportedWord{"你好", {"ni", "hao"}, 1, kMonthAgo}},
      {"NULL surface", {utf16le(u"nihao"), std::nullopt, utf16le(u"23")}, std::nullopt},
      {"NULL lengths", {utf16le(u"nihao"), utf16le(u"你好"), std::nullopt}, std::nullopt},
      {"odd reading bytes",
       {utf16le(u"nihao") + "x", utf16le(u"你好"), utf16le(u"23")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMEImport::appleWord(c.row, kNow), c.expected);
  }
}

TEST(ForeignIMEImportApple, Utf16LittleEndianColumns) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    std::string text;
  };
  const Case cases[] = {
      {"NULL", std::nullopt, ""},
      {"empty", std::string(), ""},
      {"letters", utf16le(u"nihao"), "nihao"},
      {"Han", utf16le(u"你好"), "你好"},
      {"surrogate pair", utf16le(u"a\U00020000b"), "a\U00020000b"},
      {"byte-order mark kept", utf16le(u"\uFEFFa"), "\uFEFFa"},
      {"NUL kept", std::string("a\0\0\0", 4), std::string("a\0", 2)},
      {"odd length", std::string("a\0b", 3), ""},
      {"high surrogate at the end", std::string("a\0\x40\xD8", 4), ""},
      {"lone low surrogate",
       std::string("\x00\xDC"
                   "a\0",
                   4),
       ""},
      {"high surrogate before a letter",
       std::string("\x40\xD8"
                   "a\0",
                   4),
       ""},
      {"two high surrogates", std::string("\x40\xD8\x40\xD8", 4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMEImport::utf16LittleEndianText(c.bytes), c.text);
  }
}

// ---- WeType store ------------------------------------------------------------------------------

using namespace test::wetype;

TEST(ForeignIMEImportWeType, WordRecordsTakeTheirReadingsTime) {
  struct Case {
    const char* name;
    Pairs entries;
    std::vector<ImportedWord> expected;
  };
  const Case cases[] = {
      {"time of the same reading",
       {{timeKey("ni,hao"), timeValue(1'700'000'000)}, {wordKey("ni,hao", "你好"), countValue(3)}},
       {{"你好", {"ni", "hao"}, 3, 1'700'000'000}}},
      {"no time record: a month ago",
       {{wordKey("ni,hao", "你好"), countValue(3)}},
       {{"你好", {"ni", "hao"}, 3, kMonthAgo}}},
      {"stored 0x05 decodes to 0xFF",
       {{timeKey("ni,hao"), shifted(std::string(7, '\0')) + "\x05\xF7\x59\x6B"},
        {wordKey("ni,hao", "你好"), std::string("\x00\x05", 2)}},
       {{"你好", {"ni", "hao"}, 5, 0x6553F1FF}}},
      {"stored count 6 is zero", {{wordKey("ni,hao", "你好"), "\x06\x06"}}, {}},
      {"stored count 7 is one",
       {{wordKey("ni,hao", "你好"), "\x06\x07"}},
       {{"你好", {"ni", "hao"}, 1, kMonthAgo}}},
      {"a time value of 10 bytes is ignored",
       {{timeKey("ni,hao"), timeValue(1'700'000'000).substr(0, 10)},
        {wordKey("ni,hao", "你好"), countValue(2)}},
       {{"你好", {"ni", "hao"}, 2, kMonthAgo}}},
      {"a future time is not believed",
       {{timeKey("ni,hao"), timeValue(1'900'000'000)}, {wordKey("ni,hao", "你好"), countValue(2)}},
       {{"你好", {"ni", "hao"}, 2, kMonthAgo}}},
      {"empty reading pieces are dropped; the time goes by the whole reading",
       {{timeKey(",ni,,hao,"), timeValue(1'700'000'000)},
        {wordKey(",ni,,hao,", "你好"), countValue(2)}},
       {{"你好", {"ni", "hao"}, 2, 1'700'000'000}}},
      {"the time is looked up by the reading as stored",
       {{timeKey("ni,hao"), timeValue(1'700'000'000)}, {wordKey("NI,HAO", "你好"), countValue(2)}},
       {{"你好", {"ni", "hao"}, 2, kMonthAgo}}},
      {"words in the order of their keys",
       {{wordKey("ni,hao", "你好"), countValue(2)}, {wordKey("hao,ren", "好人"), countValue(4)}},
       {{"好人", {"hao", "ren"}, 4, kMonthAgo}, {"你好", {"ni", "hao"}, 2, kMonthAgo}}},
      {"malformed entries are skipped",
       {{"!u_d_v_p!ni,hao你好", countValue(2)},
        {wordKey("ni,hao", "你好"), shifted("\x11")},
        {wordKey("ni,hao", "\xe4\xbd\xa0\xe5"), countValue(2)},
        {wordKey("ni,\xff", "你好"), countValue(2)},
        {wordKey("hao,ren", "好\x01人"), countValue(2)},
        {"!u_d_v_q!hao,ren\x01好人", countValue(2)},
        {timeKey("ni,hao") + "\xff", timeValue(1'700'000'000)},
        {wordKey("hao,ren", "好人"), countValue(2)}},
       {{"好人", {"hao", "ren"}, 2, kMonthAgo}}},
      {"refused words are dropped",
       {{wordKey("hao", "好"), countValue(5)}, {wordKey("ni,hao", "你a"), countValue(5)}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMEImport::weTypeWords(c.entries, kNow), c.expected);
  }
}

TEST(ForeignIMEImportWeType, ReadsTheStoreFolder) {
  namespace ldb = test::leveldb;
  test::TempFolder folder;
  folder.write("000005.ldb",
               ldb::table({{timeKey("ni,hao"), 9, ldb::kValue, timeValue(1'700'000'000)},
                           {wordKey("ni,hao", "你好"), 10, ldb::kValue, countValue(3)},
                           {wordKey("hao,ren", "好人"), 11, ldb::kValue, countValue(2)}}));
  folder.write("000006.log",
               ldb::log({ldb::batch(12, {{wordKey("hao,ren", "好人"), std::nullopt},
                                         {wordKey("zhong,guo", "中国"), countValue(4)}})}));
  folder.write("CURRENT", "MANIFEST-000004\n");
  EXPECT_EQ(ForeignIMEImport::weTypeWords(folder.path(), kNow),
            (std::vector<ImportedWord>{{"你好", {"ni", "hao"}, 3, 1'700'000'000},
                                       {"中国", {"zhong", "guo"}, 4, kMonthAgo}}));

  EXPECT_EQ(ForeignIMEImport::weTypeWords(folder / "absent", kNow), std::vector<ImportedWord>{});

  folder.write("000007.ldb",
               ldb::table({{wordKey("ni,hao", "你好"), 20, ldb::kValue, countValue(3)}},
                          {.dataCompression = 1}));
  const auto compressed = ForeignIMEImport::weTypeWords(folder.path(), kNow);
  ASSERT_FALSE(compressed.has_value());
  EXPECT_EQ(compressed.error().failure, LevelDBReader::Failure::compressed);
}

// ---- Merging sources ---------------------------------------------------------------------------

TEST(ForeignIMEImportMerge, OneWordPerWordAndReading) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ImportedWord nihao1{"你好", {"ni", "hao"}, 1, 100};
  const ImportedWord nihao3{"你好", {"ni", "hao"}, 3, 200};
  const ImportedWord hangzhang{"行长", {"hang", "zhang"}, 2, 50};
  const ImportedWord xingzhang{"行长", {"xing", "zhang"}, 4, 60};
  struct Case {
    const char* name;
    std::vector<std::vector<ImportedWord>> lists;
    std::vector<ImportedWord> expected;
  };
  const Case cases[] = {
      {"larger count and later time", {{nihao1}, {nihao3}}, {nihao3}},
      {"either order", {{nihao3}, {nihao1}}, {nihao3}},
      {"larger count, earlier time",
       {{{"你好", {"ni", "hao"}, 5, 10}}, {{"你好", {"ni", "hao"}, 2, 90}}},
       {{"你好", {"ni", "hao"}, 5, 90}}},
      {"duplicates within one list", {{nihao1, nihao3}}, {nihao3}},
      {"other readings stay apart", {{hangzhang}, {xingzhang}}, {hangzhang, xingzhang}},
      {"order of first meeting",
       {{xingzhang, nihao1}, {hangzhang, xingzhang}},
       {xingzhang, nihao1, hangzhang}},
      {"an unknown time loses",
       {{{"你好", {"ni", "hao"}, 1, nan}}, {nihao1}, {{"你好", {"ni", "hao"}, 1, nan}}},
       {nihao1}},
      {"no lists", {}, {}},
      {"empty lists", {{}, {}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMEImport::merge(c.lists), c.expected);
  }
}

}  // namespace
}  // namespace torvik
