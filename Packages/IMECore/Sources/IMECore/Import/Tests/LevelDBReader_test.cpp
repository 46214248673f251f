#include "IMECore/Import/LevelDBReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Import/LevelDBDecoder.h"
#include "IMECore/Import/Tests/LevelDBFixture.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using test::TempFolder;
using namespace test::leveldb;
using Pairs = LevelDBReader::Pairs;
using Failure = LevelDBReader::Failure;

struct File {
  std::string name;
  std::string bytes;
};

std::expected<Pairs, LevelDBReader::Error> readFiles(const std::vector<File>& files,
                                                     const LevelDBReader::Options& options = {}) {
  TempFolder dir;
  for (const File& f : files) dir.write(f.name, f.bytes);
  return LevelDBReader::read(dir.path(), options);
}

// A table whose footer points at an index block with the given contents, placed after `body`.
std::string tableWithIndex(std::string body, const std::string& indexContents) {
  const uint64_t offset = body.size();
  body += indexContents + std::string(1, '\0') + fixed(0, 4);
  return tableWithFooter(body, handle(0, 0) + handle(offset, indexContents.size()));
}

// A data block with its trailer, for tables assembled by hand.
std::string dataBlock(const std::vector<Entry>& entries) {
  return block(entries) + std::string(1, '\0') + fixed(0, 4);
}

TEST(LevelDBReader, NewestRecordWinsAcrossTablesAndLogs) {
  const std::string table10 = table({{"k", 10, kValue, "v1"}, {"other", 3, kValue, "o"}});
  struct Case {
    std::string name;
    std::vector<File> files;
    Pairs expected;
  };
  const Case cases[] = {
      {"table only", {{"000005.ldb", table10}}, {{"k", "v1"}, {"other", "o"}}},
      {"newer deletion in the log",
       {{"000005.ldb", table10}, {"000006.log", log({batch(12, {{"k", std::nullopt}})})}},
       {{"other", "o"}}},
      {"newer put after the deletion",
       {{"000005.ldb", table10},
        {"000006.log", log({batch(12, {{"k", std::nullopt}}), batch(15, {{"k", "v2"}})})}},
       {{"k", "v2"}, {"other", "o"}}},
      {"older put in the log loses to the table",
       {{"000005.ldb", table10}, {"000006.log", log({batch(5, {{"k", "stale"}})})}},
       {{"k", "v1"}, {"other", "o"}}},
      {"older put after a newer deletion stays deleted",
       {{"000005.ldb", table10},
        {"000006.log", log({batch(12, {{"k", std::nullopt}}), batch(11, {{"k", "stale"}})})}},
       {{"other", "o"}}},
      {"a deletion in a table hides an older put in another table",
       {{"000005.ldb", table10}, {"000007.ldb", table({{"k", 11, kDeletion, ""}})}},
       {{"other", "o"}}},
      {"operations of one batch take consecutive sequences",
       {{"000006.log", log({batch(20, {{"a", "1"}, {"a", std::nullopt}, {"a", "3"}})})}},
       {{"a", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = readFiles(c.files);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(LevelDBReader, EqualSequencesKeepTheFirstFileByName) {
  const auto result = readFiles({{"000009.sst", table({{"k", 7, kValue, "later"}})},
                                 {"000004.ldb", table({{"k", 7, kValue, "first"}})},
                                 {"000010.log", log({batch(7, {{"k", "log"}})})}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Pairs{{"k", "first"}}));
}

TEST(LevelDBReader, DecodesPrefixCompressedKeysOverSeveralBlocks) {
  std::vector<Record> records;
  Pairs expected;
  for (int i = 0; i < 100; ++i) {
    std::string key = "!u_d_v_p!ni,hao" + std::to_string(1000 + i) + "\x01你好";
    // Every fifth key is deleted by its newer record, listed first as a real table orders them.
    if (i % 5 == 0) records.push_back({key, 200, kDeletion, ""});
    records.push_back({key, static_cast<uint64_t>(100 + i), kValue, std::string(i % 7, 'v')});
    if (i % 5 != 0) expected[key] = std::string(i % 7, 'v');
  }
  const auto result = readFiles({{"000005.ldb", table(records, {.recordsPerBlock = 7})}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, expected);
}

TEST(LevelDBReader, SkipsInternalKeysShorterThanTheirTrailer) {
  const std::string body = dataBlock({{"short", "x"}, {internalKey("k", 1, kValue), "v"}});
  const auto result =
      readFiles({{"000005.ldb", tableWithIndex(body, block({{"k", handle(0, body.size() - 5)}}))}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, (Pairs{{"k", "v"}}));
}

TEST(LevelDBReader, ReportsCompressedBlocks) {
  const std::vector<Record> records = {{"k", 1, kValue, "v"}};
  struct Case {
    std::string name;
    TableOptions options;
  };
  const Case cases[] = {
      {"data block", {.dataCompression = 1}},
      {"index block", {.indexCompression = 1}},
      {"unknown type", {.dataCompression = 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto path = dir.write("000005.ldb", table(records, c.options));
    const auto result = LevelDBReader::read(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (LevelDBReader::Error{Failure::compressed, 0, path.string()}));
    EXPECT_EQ(result.error().message(), path.string() + ": compressed block");
  }
}

TEST(LevelDBReader, ReportsMalformedTables) {
  const std::string good = table({{"k", 1, kValue, "v"}});
  const std::string body = dataBlock({{internalKey("k", 1, kValue), "v"}});
  const uint64_t bodySize = body.size() - 5;
  const std::string overflowing = std::string(9, '\x80') + "\x02";  // 2 << 63: past 64 bits

  // The same table with its footer's ignored meta-index offset rewritten as a 10-byte varint:
  // with a lost top bit (a reader that drops it would accept the table) and without.
  const auto withMetaOffset = [&](const std::string& varintBytes) {
    const std::string footer = good.substr(good.size() - 48);
    size_t at = 0;
    uint64_t ignored = 0;
    EXPECT_TRUE(LevelDBDecoder::readVarint(footer, at, ignored));
    return tableWithFooter(good.substr(0, good.size() - 48), varintBytes + footer.substr(at, 30));
  };
  const auto tenByteZero =
      readFiles({{"000005.ldb", withMetaOffset(std::string(9, '\x80') + '\0')}});
  ASSERT_TRUE(tenByteZero);
  EXPECT_EQ(*tenByteZero, (Pairs{{"k", "v"}}));

  struct Case {
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"shorter than a footer", std::string(47, '\0')},
      {"footer varint never ends", std::string(48, '\x80')},
      {"footer varint beyond 64 bits", tableWithFooter("", overflowing + handle(0, 4))},
      {"footer varint of 11 bytes",
       tableWithFooter("", std::string(10, '\xFF') + "\x01" + handle(0, 4))},
      {"footer varint that wraps to a good value", withMetaOffset(overflowing)},
      {"index handle past the end", tableWithFooter(body, handle(0, 0) + handle(1000, 10))},
      {"index offset at 2^64 - 1",
       tableWithFooter(body, handle(0, 0) + handle(std::numeric_limits<uint64_t>::max(), 4))},
      {"index end wraps around",
       tableWithFooter(body, handle(0, 0) + handle(10, std::numeric_limits<uint64_t>::max() - 5))},
      {"index block shorter than its restart count",
       tableWithFooter(body, handle(0, 0) + handle(0, 3))},
      {"index block without its compression byte",
       tableWithFooter(body, handle(0, 0) + handle(body.size() + 20, 28))},
      {"restart count beyond the block",
       tableWithIndex(
           "", varint(0) + varint(1) + varint(2) + "k" + handle(0, 4) + fixed(0xFFFFFFFF, 4))},
      {"shared part longer than the previous key",
       tableWithIndex("", varint(3) + varint(1) + varint(0) + "a" + fixed(0, 4) + fixed(1, 4))},
      {"value past the entries", tableWithIndex("", varint(0) + varint(1) + varint(9) + "a" + "v" +
                                                        fixed(0, 4) + fixed(1, 4))},
      {"entry varint runs into the restarts",
       tableWithIndex("", std::string("\x80\x80", 2) + fixed(0, 4) + fixed(1, 4))},
      {"data handle is not a varint", tableWithIndex(body, block({{"k", "\x80"}}))},
      {"data handle past the end", tableWithIndex(body, block({{"k", handle(0, 5000)}}))},
      {"data handle of 2^64 - 1",
       tableWithIndex(body, block({{"k", handle(std::numeric_limits<uint64_t>::max(), 4)}}))},
      {"the same data block twice",
       tableWithIndex(body, block({{"k", handle(0, bodySize)}, {"l", handle(0, bodySize)}}))},
      {"data blocks out of order",
       tableWithIndex(body + body,
                      block({{"k", handle(body.size(), bodySize)}, {"l", handle(0, bodySize)}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto path = dir.write("000005.ldb", c.file);
    const auto result = LevelDBReader::read(dir.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (LevelDBReader::Error{Failure::malformed, 0, path.string()}));
  }

  // The layouts the cases above break are read when intact.
  const auto twoBlocks = readFiles(
      {{"000005.ldb", tableWithIndex(body + body, block({{"k", handle(0, bodySize)},
                                                         {"l", handle(body.size(), bodySize)}}))}});
  ASSERT_TRUE(twoBlocks);
  EXPECT_EQ(*twoBlocks, (Pairs{{"k", "v"}}));
}

TEST(LevelDBReader, RefusesTablesThatExpandBeyondTheLimit) {
  std::vector<Record> records;
  for (int i = 0; i < 20; ++i) {
    records.push_back({std::string(200, 'p') + std::to_string(10 + i), 1, kValue, "v"});
  }
  const std::string file = table(records);
  ASSERT_LT(file.size(), 2000u);

  const auto limited = readFiles({{"000005.ldb", file}}, {.maxTableEntryBytes = 2000});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().failure, Failure::malformed);
  const auto unlimited = readFiles({{"000005.ldb", file}});
  ASSERT_TRUE(unlimited);
  EXPECT_EQ(unlimited->size(), 20u);
}

TEST(LevelDBReader, ReadsLogsUpToATornOrUnknownRecord) {
  const std::string one = batch(1, {{"one", "1"}});
  const std::string two = batch(2, {{"two", "2"}});
  const std::string three = batch(3, {{"three", "3"}});
  const std::string big = batch(4, {{"big", std::string(70000, 'b')}});
  const std::string complete = log({one, two});
  struct Case {
    std::string name;
    std::string log;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"a first fragment without its last",
       complete + physicalRecord(kFirst, three.substr(0, 10)),
       {"one", "two"}},
      {"a payload cut by the end of the file",
       complete + physicalRecord(kFull, three).substr(0, 12),
       {"one", "two"}},
      {"a header cut by the end of the file", complete + std::string(5, '\0'), {"one", "two"}},
      {"a record fragmented over three blocks", log({one, big, two}), {"big", "one", "two"}},
      {"an unknown type stops the log",
       complete + physicalRecord(5, three) + physicalRecord(kFull, batch(9, {{"nine", "9"}})),
       {"one", "two"}},
      {"a zero type stops the log",
       complete + physicalRecord(0, "") + physicalRecord(kFull, three),
       {"one", "two"}},
      {"fragments without a first are dropped",
       physicalRecord(kMiddle, one) + physicalRecord(kLast, one) + physicalRecord(kFull, two),
       {"two"}},
      {"a whole record drops an unfinished one",
       physicalRecord(kFirst, one) + physicalRecord(kFull, two) + physicalRecord(kLast, three),
       {"two"}},
      {"a first record restarts an unfinished one",
       physicalRecord(kFirst, one.substr(0, 5)) + physicalRecord(kFirst, three.substr(0, 5)) +
           physicalRecord(kLast, three.substr(5)),
       {"three"}},
      {"shorter than a header", std::string(6, '\x01'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = readFiles({{"000003.log", c.log}});
    ASSERT_TRUE(result) << result.error().message();
    std::vector<std::string> keys;
    for (const auto& [key, value] : *result) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(LevelDBReader, ReadsLogsWhoseBlocksEndInPadding) {
  // A first record that leaves 0 to 7 bytes of its block, so that the next one starts right at
  // the next block, after padding, or after a zero-length first fragment; then 0 to 6 spare
  // bytes after the last record of the file.
  for (size_t left = 0; left <= kLogHeaderSize; ++left) {
    for (size_t spare = 0; spare < kLogHeaderSize; ++spare) {
      SCOPED_TRACE("left " + std::to_string(left) + ", spare " + std::to_string(spare));
      // 22 bytes of batch around a value of this size (its length varint takes 3 bytes).
      const size_t valueSize = kLogBlockSize - kLogHeaderSize - 22 - left;
      std::string bytes = log({batch(1, {{"first", std::string(valueSize, 'f')}})});
      ASSERT_EQ(bytes.size(), kLogBlockSize - left);
      appendLogRecord(bytes, batch(2, {{"second", "2"}}));
      bytes.append(spare, '\x09');
      const auto result = readFiles({{"000003.log", bytes}});
      ASSERT_TRUE(result);
      EXPECT_EQ(result->count("first"), 1u);
      EXPECT_EQ(result->count("second"), 1u);
    }
  }
}

TEST(LevelDBReader, AppliesShortBatchesUpToWhereTheyEnd) {
  const std::string full = batch(10, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  struct Case {
    std::string name;
    std::string batch;
    Pairs expected;
  };
  const Case cases[] = {
      {"whole", full, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"count larger than the operations",
       fixed(10, 8) + fixed(5, 4) + full.substr(12),
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"count smaller than the operations",
       fixed(10, 8) + fixed(1, 4) + full.substr(12),
       {{"a", "1"}}},
      {"cut inside the last value", full.substr(0, full.size() - 1), {{"a", "1"}, {"b", "2"}}},
      {"cut after the last tag", full.substr(0, full.size() - 4), {{"a", "1"}, {"b", "2"}}},
      {"key length past the record",
       fixed(10, 8) + fixed(2, 4) + batch(0, {{"a", "1"}}).substr(12) + "\x01\x7F" + "k",
       {{"a", "1"}}},
      {"key length beyond 64 bits",
       fixed(10, 8) + fixed(2, 4) +
           "\x01\x01"
           "a\x01"
           "1"
           "\x01" +
           std::string(9, '\xFF') + "\x7F",
       {{"a", "1"}}},
      {"eleven bytes", full.substr(0, 11), {}},
      {"header only", full.substr(0, 12), {}},
      {"sequences stop before passing 2^64 - 1",
       batch(max, {{"last", "x"}, {"wrapped", "y"}}),
       {{"last", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = readFiles({{"000003.log", log({c.batch})}});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.expected);
  }

  std::string unknownTag = batch(11, {{"a", std::nullopt}});
  unknownTag[12] = '\x07';
  const auto deleted = readFiles({{"000003.log", log({batch(10, {{"a", "1"}}), unknownTag})}});
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->empty());
}

TEST(LevelDBReader, ReadsOnlyTablesAndLogsOfTheFolder) {
  const std::string garbage(100, '\x80');
  const auto result = readFiles({{"CURRENT", "MANIFEST-000002\n"},
                                 {"MANIFEST-000002", garbage},
                                 {"LOCK", ""},
                                 {"000005.LDB", garbage},
                                 {"000005.ldb.bak", garbage},
                                 {"ldb", garbage},
                                 {".ldb", garbage},
                                 {"000006.sstx", garbage}});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->empty());

  TempFolder dir;
  EXPECT_EQ(LevelDBReader::read(dir / "missing"), Pairs{});
  const auto file = dir.write("000005.ldb", table({{"k", 1, kValue, "v"}}));
  EXPECT_EQ(LevelDBReader::read(file), Pairs{});
}

TEST(LevelDBReader, FailsOnFilesItCannotRead) {
  const std::string good = table({{"k", 1, kValue, "v"}});
  struct Case {
    std::string name;
    std::string file;
    int code;
    LevelDBReader::Options options;
  };
  const Case cases[] = {
      {"a folder named like a table", "000005.ldb", EISDIR, {}},
      {"a fifo named like a log", "000006.log", EINVAL, {}},
      {"a table above the size cap", "000007.ldb", EFBIG, {.maxFileBytes = good.size() - 1}},
      {"a log above the size cap", "000008.log", EFBIG, {.maxFileBytes = 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const auto path = dir / c.file;
    if (c.code == EISDIR) {
      std::filesystem::create_directory(path);
    } else if (c.code == EINVAL) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      dir.write(c.file, c.file.ends_with(".log") ? log({batch(1, {{"k", "v"}})}) : good);
    }
    const auto result = LevelDBReader::read(dir.path(), c.options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (LevelDBReader::Error{std::nullopt, c.code, path.string()}));
  }

  TempFolder dir;
  dir.write("000007.ldb", good);
  const auto atCap = LevelDBReader::read(dir.path(), {.maxFileBytes = good.size()});
  ASSERT_TRUE(atCap);
  EXPECT_EQ(*atCap, (Pairs{{"k", "v"}}));
}

TEST(LevelDBDecoder, ReadsVarintsOfUpToTenBytes) {
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  struct Case {
    std::string bytes;
    std::optional<uint64_t> value;
    size_t end;
  };
  const Case cases[] = {
      {std::string(1, '\0'), 0, 1},
      {"\x7F", 127, 1},
      {"\x80\x01", 128, 2},
      {"\xFF\xFF\x03rest", 0xFFFF, 3},
      {std::string(9, '\xFF') + "\x01", max, 10},
      {std::string(9, '\x80') + "\x01", uint64_t{1} << 63, 10},
      {std::string(9, '\xFF') + "\x02", std::nullopt, 0},
      {std::string(9, '\x80') + "\x7F", std::nullopt, 0},
      {std::string(10, '\x80') + "\x00", std::nullopt, 0},
      {"\x80", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    size_t position = 0;
    uint64_t value = 0;
    const bool ok = LevelDBDecoder::readVarint(c.bytes, position, value);
    ASSERT_EQ(ok, c.value.has_value());
    if (ok) {
      EXPECT_EQ(value, *c.value);
      EXPECT_EQ(position, c.end);
    }
  }
}

// Damaged copies of good files, decoded under the sanitizers: whatever the bytes, nothing outside
// them is read and nothing overflows.
TEST(LevelDBDecoder, SurvivesTruncatedAndAlteredFiles) {
  std::vector<Record> records;
  for (int i = 0; i < 12; ++i) {
    records.push_back({"key" + std::to_string(i * 7), static_cast<uint64_t>(i), kValue, "v"});
  }
  const std::string goodTable = table(records, {.recordsPerBlock = 4});
  const std::string goodLog =
      log({batch(1, {{"a", "1"}, {"b", std::nullopt}}), batch(5, {{"c", std::string(40, 'c')}})});
  for (const std::string& good : {goodTable, goodLog}) {
    std::vector<std::string> variants;
    for (size_t n = 0; n < good.size(); ++n) variants.push_back(good.substr(0, n));
    for (size_t i = 0; i < good.size(); ++i) {
      for (char b : {'\x00', '\x01', '\x7F', '\x80', '\xFF'}) {
        std::string altered = good;
        altered[i] = b;
        variants.push_back(std::move(altered));
      }
    }
    for (const std::string& bytes : variants) {
      LevelDBDecoder::State state;
      (void)LevelDBDecoder::applyTable(bytes, state);
      for (const std::string& record : LevelDBDecoder::logRecords(bytes)) {
        LevelDBDecoder::applyBatch(record, state);
      }
      (void)state.livePairs();
    }
  }
}

}  // namespace
}  // namespace torvik
