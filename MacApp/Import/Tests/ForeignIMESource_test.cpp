#include "MacApp/Import/ForeignIMESource.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IMECore/Import/Tests/LevelDBFixture.h"
#include "MacApp/Import/Tests/PinyinStoreFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;
namespace ldb = test::leveldb;
namespace store = test::pinyinstore;
using namespace test::wetype;
using Words = std::vector<ImportedWord>;

constexpr double kNow = 1'800'000'000;
constexpr double kMonthAgo = kNow - 2592000;

void makeFile(const fs::path& path, std::string_view bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names of the work folders left in `folder`.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(ForeignIMESourceLocation, FindsTheStoreBelowACopiedHomeOrLibraryOrBeside) {
  struct Case {
    const char* name;
    std::vector<std::string> made;  // paths under the root; a trailing "/" makes a folder
    std::optional<std::string> weType;
    std::optional<std::string> pinyin;
  };
  const Case cases[] = {
      {"nothing there", {"Documents/"}, std::nullopt, std::nullopt},
      {"a copied home folder",
       {"Library/Application Support/WeType/userDict/",
        "Library/Dictionaries/DynamicPhraseLexicon_zh_Hans.db"},
       "Library/Application Support/WeType/userDict",
       "Library/Dictionaries/DynamicPhraseLexicon_zh_Hans.db"},
      {"a copied Library folder",
       {"Application Support/WeType/userDict/", "Dictionaries/DynamicPhraseLexicon_zh_Hans.db"},
       "Application Support/WeType/userDict",
       "Dictionaries/DynamicPhraseLexicon_zh_Hans.db"},
      {"the stores side by side",
       {"userDict/", "DynamicPhraseLexicon_zh_Hans.db"},
       "userDict",
       "DynamicPhraseLexicon_zh_Hans.db"},
      {"the fuller layout wins",
       {"userDict/", "WeType/userDict/"},
       "WeType/userDict",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder root;
    for (const auto& path : c.made) {
      if (path.ends_with('/')) {
        fs::create_directories(root / path);
      } else {
        makeFile(root / path);
      }
    }
    const auto expect = [&](ForeignIMESource source, const std::optional<std::string>& where) {
      const auto found = ForeignIMESources::location(source, root.path());
      EXPECT_EQ(found, where ? std::optional(root / *where) : std::nullopt);
    };
    expect(ForeignIMESource::weType, c.weType);
    expect(ForeignIMESource::applePinyin, c.pinyin);
  }
}

TEST(ForeignIMESourceRows, TakesBlobsAndTextsAndRefusesOtherCells) {
  struct Case {
    const char* name;
    std::vector<store::Row> rows;
    Words expected;
  };
  const Words nihao{{"你好", {"ni", "hao"}, 1, kMonthAgo}};
  const Case cases[] = {
      {"UTF-16 blobs as stored", {store::row(u"nihao", u"你好", u"23")}, nihao},
      {"UTF-8 text cells",
       {{store::Utf8Text{"nihao"}, store::Utf8Text{"你好"}, store::Utf8Text{"23"}}},
       nihao},
      {"an integer cell", {{std::u16string(u"nihao"), std::u16string(u"你好"), int64_t{23}}}, {}},
      {"a NULL cell", {{std::u16string(u"nihao"), nullptr, std::u16string(u"23")}}, {}},
      {"an empty syllables cell", {store::row(u"nihao", u"你好", u"")}, {}},
      {"an oversized cell",
       {store::row(u"nihao" + std::u16string(3000, u'a'), u"你好", u"23")},
       {}},
      {"a repeated row comes once",
       {store::row(u"nihao", u"你好", u"23"), store::row(u"nihao", u"你好", u"23")},
       nihao},
      {"good rows around bad ones",
       {store::row(u"zhong", u"中国", u"23"),
        store::row(u"nihao", u"你好", u"23"),
        {nullptr, nullptr, nullptr}},
       nihao},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    ASSERT_TRUE(store::write(folder / "lex.db", c.rows));
    EXPECT_EQ(ForeignIMESources::appleRows(folder / "lex.db", kNow), c.expected);
  }
}

TEST(ForeignIMESourceRows, UnreadableFilesGiveNoWords) {
  test::TempFolder folder;
  std::string sqliteHeader = "SQLite format 3";
  sqliteHeader.push_back('\0');
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"not a database", "hello, this is text"},
      {"a header and garbage", sqliteHeader + std::string(4096, '\x5A')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignIMESources::appleRows(folder.write("bad.db", c.bytes), kNow), Words{});
  }
  const struct {
    const char* name;
    const char* schema;
  } schemas[] = {
      {"no Words table", "CREATE TABLE Other (a); INSERT INTO Other VALUES (1)"},
      {"Words a view that never ends",
       "CREATE VIEW Words AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
       "SELECT 'x' AS Reading, 'y' AS Surface, 'z' AS Syllables FROM n WHERE i < 0"},
  };
  for (const auto& c : schemas) {
    SCOPED_TRACE(c.name);
    const auto path = folder / (std::string(c.name) + ".db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.schema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(ForeignIMESources::appleRows(path, kNow, {.maxInstructions = 1'000'000}), Words{});
  }
}

TEST(ForeignIMESourceRows, ADamagedPageEndsTheRowsAndKeepsThoseBefore) {
  test::TempFolder folder;
  std::vector<store::Row> rows;
  // Distinct two-character words over a few readings: 9 × 9 surfaces, padded so they fill pages.
  const std::u16string first = u"一二三四五六七八九";
  for (const char16_t a : first) {
    for (const char16_t b : first) {
      for (int pad = 0; pad < 8; ++pad) {
        rows.push_back(store::row(u"yier", std::u16string{a, b}, u"22"));
        rows.back().reading = std::u16string(u"yier") + std::u16string(pad, u' ');
      }
    }
  }
  // Readings with spaces are refused by the cut rule; only the unpadded rows give words.
  ASSERT_TRUE(store::write(folder / "whole.db", rows));
  const auto whole = ForeignIMESources::appleRows(folder / "whole.db", kNow);
  ASSERT_EQ(whole.size(), 81u);
  // The last page (of the default 4 KiB) overwritten: the rows of the pages before it still come.
  const auto size = fs::file_size(folder / "whole.db");
  fs::copy_file(folder / "whole.db", folder / "cut.db");
  {
    std::fstream file(folder / "cut.db", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    file << std::string(4096, '\xFF');
  }
  const auto cut = ForeignIMESources::appleRows(folder / "cut.db", kNow);
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), whole.size());
  for (const auto& word : cut) {
    EXPECT_NE(std::find(whole.begin(), whole.end(), word), whole.end()) << word.word;
  }
}

class ForeignIMESourceRead : public ::testing::Test {
 protected:
  ForeignIMESources::ReadOptions options() const { return {.temporaryFolder = temp_.path()}; }
  test::TempFolder root_;
  test::TempFolder temp_;
};

TEST_F(ForeignIMESourceRead, APinyinStoreIsReadFromACopyWithItsLogWhileItsWriterHoldsIt) {
  const fs::path live = root_ / "Library/Dictionaries/DynamicPhraseLexicon_zh_Hans.db";
  fs::create_directories(live.parent_path());
  ASSERT_TRUE(store::write(live, {store::row(u"nihao", u"你好", u"23")}, true));
  // The writer stays open with a committed row still in its log and a write transaction open.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
  const auto exec = [&](const char* sql) {
    return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr);
  };
  ASSERT_EQ(exec("PRAGMA wal_autocheckpoint=0"), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(writer, "INSERT INTO Words VALUES (?, ?, ?)", -1, &insert, nullptr),
            SQLITE_OK);
  const auto add = [&](const store::Row& row) {
    store::bind(insert, 1, row.reading);
    store::bind(insert, 2, row.surface);
    store::bind(insert, 3, row.syllables);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  };
  add(store::row(u"zhongguo", u"中国", u"53"));
  ASSERT_EQ(exec("BEGIN IMMEDIATE"), SQLITE_OK);
  add(store::row(u"shijie", u"世界", u"33"));
  ASSERT_TRUE(fs::exists(fs::path(live.string() + "-wal")));

  const auto words =
      ForeignIMESources::readWords(ForeignIMESource::applePinyin, root_.path(), kNow, options());
  sqlite3_finalize(insert);
  exec("ROLLBACK");
  sqlite3_close(writer);
  ASSERT_TRUE(words.has_value()) << words.error().message();
  EXPECT_EQ(*words, (Words{{"你好", {"ni", "hao"}, 1, kMonthAgo},
                           {"中国", {"zhong", "guo"}, 1, kMonthAgo}}));
  EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
}

TEST_F(ForeignIMESourceRead, FailuresOfThePinyinCopyLeaveNoWorkFolder) {
  const fs::path live = root_ / "DynamicPhraseLexicon_zh_Hans.db";
  struct Case {
    const char* name;
    std::function<void()> make;
    ForeignIMESources::ReadOptions options;
    std::errc expected;
  };
  ForeignIMESources::ReadOptions small = options();
  small.maxDatabaseBytes = 100;
  const Case cases[] = {
      {"a FIFO in the store's place", [&] { ASSERT_EQ(::mkfifo(live.c_str(), 0600), 0); },
       options(), std::errc::invalid_argument},
      {"a store above the size cap",
       [&] { ASSERT_TRUE(store::write(live, {store::row(u"nihao", u"你好", u"23")})); }, small,
       std::errc::file_too_large},
      {"no temporary folder",
       [&] { ASSERT_TRUE(store::write(live, {store::row(u"nihao", u"你好", u"23")})); },
       {.temporaryFolder = temp_ / "absent"},
       std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(live);
    c.make();
    const auto words =
        ForeignIMESources::readWords(ForeignIMESource::applePinyin, root_.path(), kNow, c.options);
    ASSERT_FALSE(words.has_value());
    EXPECT_EQ(words.error(), std::make_error_code(c.expected));
    EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
  }
}

TEST_F(ForeignIMESourceRead, NoStoreMakesNoWorkFolder) {
  for (const auto source : ForeignIMESources::kAll) {
    const auto words = ForeignIMESources::readWords(source, root_.path(), kNow, options());
    ASSERT_TRUE(words.has_value());
    EXPECT_TRUE(words->empty());
  }
  EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
}

TEST_F(ForeignIMESourceRead, EveryWeTypeDatabaseButHotWordsAndBrokenOnesIsMerged) {
  const fs::path tree = root_ / "userDict";
  const auto database = [&](const std::string& folder, const std::vector<ldb::Record>& records,
                            const ldb::TableOptions& table = {}) {
    makeFile(tree / folder / "CURRENT", "MANIFEST-000001\n");
    makeFile(tree / folder / "MANIFEST-000001", "");
    makeFile(tree / folder / "000005.ldb", ldb::table(records, table));
  };
  database("a", {{timeKey("ni,hao"), 1, ldb::kValue, timeValue(1'700'000'000)},
                 {wordKey("ni,hao", "你好"), 2, ldb::kValue, countValue(2)}});
  database("b/deeper", {{timeKey("ni,hao"), 1, ldb::kValue, timeValue(1'750'000'000)},
                        {wordKey("ni,hao", "你好"), 2, ldb::kValue, countValue(4)},
                        {wordKey("zhong,guo", "中国"), 3, ldb::kValue, countValue(3)}});
  database("user_hot_word", {{wordKey("re,ci", "热词"), 1, ldb::kValue, countValue(5)}});
  database(".hidden", {{wordKey("yin,cang", "隐藏"), 1, ldb::kValue, countValue(5)}});
  database("compressed", {{wordKey("ya,suo", "压缩"), 1, ldb::kValue, countValue(5)}},
           {.dataCompression = 1});
  // A database whose table was cut short on the way.
  database("cut", {{wordKey("jie,duan", "截断"), 1, ldb::kValue, countValue(5)}});
  fs::resize_file(tree / "cut/000005.ldb", fs::file_size(tree / "cut/000005.ldb") - 20);
  // A database folder that holds only its marker, and one whose log is cut short.
  makeFile(tree / "empty/CURRENT", "MANIFEST-000001\n");
  makeFile(tree / "torn/CURRENT", "MANIFEST-000001\n");
  std::string log = ldb::log({ldb::batch(1, {{wordKey("duan,le", "断了"), countValue(2)}}),
                              ldb::batch(2, {{wordKey("mei,le", "没了"), countValue(2)}})});
  makeFile(tree / "torn/000003.log", log.substr(0, log.size() - 5));

  const auto words =
      ForeignIMESources::readWords(ForeignIMESource::weType, root_.path(), kNow, options());
  ASSERT_TRUE(words.has_value()) << words.error().message();
  EXPECT_EQ(*words, (Words{{"你好", {"ni", "hao"}, 4, 1'750'000'000},
                           {"中国", {"zhong", "guo"}, 3, kMonthAgo},
                           {"断了", {"duan", "le"}, 2, kMonthAgo}}));
  EXPECT_EQ(leftovers(temp_.path()), std::vector<std::string>{});
}

TEST_F(ForeignIMESourceRead, AWeTypeDatabaseWithAnOversizedFileIsSkipped) {
  const fs::path folder = root_ / "userDict/db";
  makeFile(folder / "CURRENT", "MANIFEST-000001\n");
  makeFile(folder / "000005.ldb",
           ldb::table({{wordKey("ni,hao", "你好"), 1, ldb::kValue, countValue(2)}}));
  auto small = options();
  small.maxLevelDBFileBytes = 16;
  const auto words =
      ForeignIMESources::readWords(ForeignIMESource::weType, root_.path(), kNow, small);
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ(*words, Words{});
}

}  // namespace
}  // namespace torvik
