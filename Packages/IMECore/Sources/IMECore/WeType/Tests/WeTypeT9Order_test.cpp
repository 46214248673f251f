#include "IMECore/WeType/WeTypeT9Order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Logger.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TempFolder.h"
#include "tools/wetype/WeTypeWriter.h"

namespace torvik {
namespace {

using Entry = WeTypeT9Order::Entry;
using Item = WeTypeT9Order::Item;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;
using tools::WeTypeWriter::T9Files;
using tools::WeTypeWriter::T9Record;
namespace WeTypeWriter = tools::WeTypeWriter;

Item described(std::string text, int64_t consumed, Kind kind, Texts syllables) {
  Candidate c(text, consumed, std::move(syllables), kind, 0);
  return Item{std::move(text), std::move(c)};
}

Item bare(std::string text) { return Item{std::move(text), std::nullopt}; }

// Made-up syllables "xaa", "xab", … that sort after the real ones used below except "xi" and
// "yi", so that "xi" is numbered above 127 and needs two bytes.
Texts manySyllables(int n) {
  Texts out;
  for (int i = 0; i < n; ++i) {
    out.push_back(std::string("x") + static_cast<char>('a' + i / 26) +
                  static_cast<char>('a' + i % 26));
  }
  return out;
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Given out of key order. Stored order: 2, 22, 2222222222, 6, 64, 644, 6442, 94; strips
// p0 {a b c} (2, 22), p1 {} (2222222222), p2 {m n o}, p3 {ni mi} (64, 644), p4 {ni nih}, p5 {xi
// yi}.
std::vector<T9Record> records() {
  return {
      {"64",
       {{described("你", 2, Kind::word, {"ni"}), described("密", 2, Kind::word, {"mi"}),
         described("mi", 2, Kind::english, {}), bare("尼")},
        {"ni", "mi"}}},
      {"2",
       {{described("😀", 1, Kind::emoji, {}), described("@", 1, Kind::symbol, {}),
         described("a", 1, Kind::english, {})},
        {"a", "b", "c"}}},
      {"644",
       {{described("你好", 3, Kind::word, {"ni", "hao"}), described("你", 2, Kind::word, {"ni"}),
         bare("尼好")},
        {"ni", "mi"}}},
      {"2222222222",
       {{described(repeated("字", 200), 10, Kind::sentence, manySyllables(200))}, {}}},
      {"6", {{described("嗯", 1, Kind::word, {"n"}), bare("哦")}, {"m", "n", "o"}}},
      {"22", {{described("啊", 1, Kind::word, {"a"}), bare("吧")}, {"a", "b", "c"}}},
      {"6442", {{described("你好啊", 4, Kind::sentence, {"ni", "hao", "a"})}, {"ni", "nih"}}},
      {"94", {{bare("我"), described("喜", 2, Kind::word, {"xi"})}, {"xi", "yi"}}},
  };
}

T9Files files() {
  auto built = WeTypeWriter::buildT9(records());
  EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
  return built.value_or(T9Files{});
}

std::shared_ptr<const WeTypeT9Order> openFiles(const test::TempFolder& folder, const T9Files& f) {
  folder.write(WeTypeWriter::kT9OrderName, f.order);
  folder.write(WeTypeWriter::kT9ReadingsName, f.readings);
  folder.write(WeTypeWriter::kT9PinyinName, f.pinyin);
  return WeTypeT9Order::open(folder.path());
}

uint32_t u32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(s.at(at + i))} << (8 * i);
  return v;
}

void setU16(std::string& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 2; ++i) s.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void setU32(std::string& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void replaceOnce(std::string& s, std::string_view from, std::string_view to) {
  const size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
}

// Where things of a record lie in the files the writer made (records in stored order).
constexpr size_t kIndexStartField = 56;
size_t recordNumber(std::string_view digits) {
  const Texts stored = {"2", "22", "2222222222", "6", "64", "644", "6442", "94"};
  return static_cast<size_t>(std::find(stored.begin(), stored.end(), digits) - stored.begin());
}
size_t indexRecord(const T9Files& f, std::string_view digits) {
  return u32At(f.readings, kIndexStartField) + 16 * recordNumber(digits);
}
size_t payloadAt(const T9Files& f, std::string_view digits) {
  return u32At(f.readings, 60) + u32At(f.readings, indexRecord(f, digits) + 12);
}
constexpr size_t kProfiles = 6;
size_t profileRow(std::string_view digits) { return 52 + 4 * kProfiles + 2 * recordNumber(digits); }

TEST(WeTypeT9Order, KeyPacksDigitsHighNibbleFirst) {
  struct Case {
    std::string digits;
    std::optional<uint64_t> key;
  };
  const Case cases[] = {
      {"2", 0x2000000000000000},
      {"64", 0x6400000000000000},
      {"9999999999", 0x9999999999000000},
      {"2345678923", 0x2345678923000000},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"60", std::nullopt},
      {"22222222222", std::nullopt},
      {"6a", std::nullopt},
      {"6 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(WeTypeT9Order::key(c.digits), c.key);
  }
  EXPECT_LT(WeTypeT9Order::key("6"), WeTypeT9Order::key("64"));
  EXPECT_LT(WeTypeT9Order::key("69"), WeTypeT9Order::key("7"));
}

TEST(WeTypeT9Order, EntryGivesWhatTheWriterStored) {
  test::TempFolder folder;
  const auto table = openFiles(folder, files());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->count(), 8);
  for (const auto& r : records()) {
    SCOPED_TRACE(r.digits);
    EXPECT_EQ(table->entry(r.digits), r.entry);
  }
  for (const std::string digits : {"3", "65", "6443", "64422", "95", "99", "1", "60", "", "x"}) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(table->entry(digits), std::nullopt);
  }
  EXPECT_EQ(table->digits(2), "2222222222");
  EXPECT_EQ(table->digits(8), std::nullopt);
  EXPECT_EQ(table->digits(-1), std::nullopt);
}

TEST(WeTypeT9Order, RepeatedQuestionIsAnsweredFromTheCache) {
  test::TempFolder folder;
  auto f = files();
  replaceOnce(f.order, "\n64\t", "\n65\t");
  const auto table = openFiles(folder, f);
  ASSERT_TRUE(table);

  EXPECT_EQ(table->entry("64"), std::nullopt);
  EXPECT_EQ(table->entry("64"), std::nullopt);
  EXPECT_EQ(table->decodeCount(), 1);
  EXPECT_EQ(table->entry("61"), std::nullopt);
  EXPECT_EQ(table->entry("61"), std::nullopt);
  EXPECT_EQ(table->decodeCount(), 2);
  ASSERT_TRUE(table->entry("6"));
  ASSERT_TRUE(table->entry("6"));
  EXPECT_EQ(table->decodeCount(), 3);
  EXPECT_EQ(table->entry("64"), std::nullopt);
  EXPECT_EQ(table->decodeCount(), 4);
}

TEST(WeTypeT9Order, DamagedRecordGivesNoEntry) {
  struct Case {
    std::string name;
    std::string digits;
    std::function<void(T9Files&)> damage;
  };
  const Case cases[] = {
      {"line of another digit string", "64",
       [](T9Files& f) { replaceOnce(f.order, "\n64\t", "\n65\t"); }},
      {"repeated text", "64", [](T9Files& f) { replaceOnce(f.order, "\t尼\n", "\t你\n"); }},
      {"empty text", "94",
       [](T9Files& f) {
         f.order.back() = '\t';
         f.order += "\n";
         setU32(f.readings, 12, static_cast<uint32_t>(f.order.size()));
       }},
      {"invalid UTF-8 line", "64",
       [](T9Files& f) { replaceOnce(f.order, "\t密", "\t\xff\xff\xff"); }},
      {"line offset past the order file", "6",
       [](T9Files& f) {
         setU32(f.readings, indexRecord(f, "6") + 8, static_cast<uint32_t>(f.order.size()));
       }},
      {"payload offset past the file", "6",
       [](T9Files& f) { setU32(f.readings, indexRecord(f, "6") + 12, 0xFFFFFFFF); }},
      {"more descriptions than texts", "2", [](T9Files& f) { f.readings[payloadAt(f, "2")] = 4; }},
      {"text index out of range", "2", [](T9Files& f) { f.readings[payloadAt(f, "2") + 5] = 3; }},
      {"text described twice", "2", [](T9Files& f) { f.readings[payloadAt(f, "2") + 3] = 0; }},
      {"no digit consumed", "2", [](T9Files& f) { f.readings[payloadAt(f, "2") + 2] &= 0xF0; }},
      {"more digits consumed than typed", "2",
       [](T9Files& f) {
         f.readings[payloadAt(f, "2") + 2] = (f.readings[payloadAt(f, "2") + 2] & 0xF0) | 2;
       }},
      {"kind code 5", "2",
       [](T9Files& f) {
         f.readings[payloadAt(f, "2") + 2] = (f.readings[payloadAt(f, "2") + 2] & 0x8F) | 0x50;
       }},
      {"reading longer than the text", "64",
       [](T9Files& f) { f.readings[payloadAt(f, "64") + 3] = 2; }},
      {"empty reading", "64", [](T9Files& f) { f.readings[payloadAt(f, "64") + 3] = 0; }},
      {"syllable number beyond the table", "64",
       [](T9Files& f) {
         f.readings[payloadAt(f, "64") + 4] = '\xff';
         f.readings[payloadAt(f, "64") + 5] = '\x7f';
       }},
      // 0x80 0x80 0x80 0x00 would be syllable 0 if a fourth byte were allowed.
      {"syllable number of four bytes", "6442",
       [](T9Files& f) {
         for (size_t i = 4; i < 7; ++i) f.readings[payloadAt(f, "6442") + i] = '\x80';
         f.readings[payloadAt(f, "6442") + 7] = 0;
       }},
      {"file ends inside a syllable number", "94", [](T9Files& f) { f.readings.pop_back(); }},
      {"profile number beyond the profiles", "64",
       [](T9Files& f) { setU16(f.pinyin, profileRow("64"), kProfiles); }},
      {"profile ends before it starts", "64", [](T9Files& f) { setU32(f.pinyin, 48 + 4 * 4, 0); }},
      {"profile ends past the file", "64",
       [](T9Files& f) { setU32(f.pinyin, 48 + 4 * 4, 0xFFFFFFFF); }},
      {"invalid UTF-8 strip", "64",
       [](T9Files& f) { replaceOnce(f.pinyin, "ni\tmi", "n\xff\tmi"); }},
      {"capital in a strip reading", "64",
       [](T9Files& f) { replaceOnce(f.pinyin, "ni\tmi", "Ni\tmi"); }},
      {"strip reading not typed by the digits", "64",
       [](T9Files& f) { replaceOnce(f.pinyin, "ni\tmi", "ai\tmi"); }},
      {"strip reading longer than the digits", "6",
       [](T9Files& f) { replaceOnce(f.pinyin, "m\tn\to", "m\tnn\to"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    auto f = files();
    c.damage(f);
    const auto table = openFiles(folder, f);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->entry(c.digits), std::nullopt);
    EXPECT_TRUE(table->entry("2222222222"));  // a record the damage does not reach answers
  }
}

TEST(WeTypeT9Order, SyllableNumberMayTakeThreeBytes) {
  test::TempFolder folder;
  auto f = files();
  // "a" is syllable 0: written 0x80 0x80 0x00, it spans three bytes. The later payloads move
  // and are not read here.
  const size_t at = payloadAt(f, "22") + 4;
  ASSERT_EQ(f.readings[at], 0);
  f.readings.replace(at, 1, std::string("\x80\x80\x00", 3));
  const auto table = openFiles(folder, f);
  ASSERT_TRUE(table);
  const auto entry = table->entry("22");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->items.front().candidate->syllables, Texts{"a"});
}

TEST(WeTypeT9Order, DamagedFilesDoNotOpenAndLogWhichAndWhy) {
  constexpr const char* order = WeTypeWriter::kT9OrderName;
  constexpr const char* readings = WeTypeWriter::kT9ReadingsName;
  constexpr const char* pinyin = WeTypeWriter::kT9PinyinName;
  struct Case {
    std::string name;
    std::function<void(T9Files&)> damage;
    const char* file;    // the file the line names
    const char* reason;  // held by the line
  };
  const Case cases[] = {
      {"readings magic", [](T9Files& f) { f.readings[7] = '1'; }, readings, "magic"},
      {"pinyin magic", [](T9Files& f) { f.pinyin[0] = 'w'; }, pinyin, "magic"},
      {"magics swapped", [](T9Files& f) { f.readings.replace(0, 8, "WT9P0001"); }, readings,
       "magic"},
      {"readings shorter than its header", [](T9Files& f) { f.readings.resize(63); }, readings,
       "header"},
      {"pinyin shorter than its header", [](T9Files& f) { f.pinyin.resize(47); }, pinyin,
       "header"},
      {"no records",
       [](T9Files& f) {
         setU32(f.readings, 8, 0);
         setU32(f.pinyin, 8, 0);
       },
       readings, "record count 0"},
      {"too many records",
       [](T9Files& f) {
         setU32(f.readings, 8, 1'000'001);
         setU32(f.pinyin, 8, 1'000'001);
       },
       readings, "record count 1000001"},
      {"record counts differ", [](T9Files& f) { setU32(f.pinyin, 8, 9); }, pinyin,
       "record count differs"},
      {"order file of another size", [](T9Files& f) { f.order += "6\t的\n"; }, order,
       "size differs"},
      {"order file zeroed", [](T9Files& f) { f.order.assign(f.order.size(), '\0'); }, order,
       "holds NUL bytes"},
      {"too many syllables", [](T9Files& f) { setU16(f.readings, 48, 1025); }, readings,
       "too many syllables"},
      {"no profiles", [](T9Files& f) { setU16(f.pinyin, 12, 0); }, pinyin, "no strip profiles"},
      {"syllable table inside the header", [](T9Files& f) { setU32(f.readings, 52, 63); },
       readings, "offsets"},
      {"index before the syllable table", [](T9Files& f) { setU32(f.readings, 56, 63); },
       readings, "offsets"},
      {"index past the file",
       [](T9Files& f) { setU32(f.readings, 56, static_cast<uint32_t>(f.readings.size() + 1)); },
       readings, "offsets"},
      {"payload inside the index",
       [](T9Files& f) { setU32(f.readings, 60, u32At(f.readings, 60) - 1); }, readings,
       "offsets"},
      {"payload at the end of the file",
       [](T9Files& f) { setU32(f.readings, 60, static_cast<uint32_t>(f.readings.size())); },
       readings, "offsets"},
      {"pinyin rows cut short",
       [](T9Files& f) { f.pinyin.resize(52 + 4 * kProfiles + 2 * 8 - 1); }, pinyin,
       "shorter than its profiles"},
      {"identity blocks differ", [](T9Files& f) { f.pinyin[47] ^= 1; }, pinyin, "identity"},
      {"syllable of length 0", [](T9Files& f) { f.readings[64] = 0; }, readings,
       "syllable table"},
      {"syllable of length 9", [](T9Files& f) { f.readings[64] = 9; }, readings,
       "syllable table"},
      {"syllable with a capital", [](T9Files& f) { f.readings[65] = 'A'; }, readings,
       "syllable table"},
      {"syllable table longer than its entries",
       [](T9Files& f) { setU16(f.readings, 48, u32At(f.readings, 48) - 1); }, readings,
       "syllable table"},
      {"syllable table shorter than its entries",
       [](T9Files& f) { setU16(f.readings, 48, u32At(f.readings, 48) + 1); }, readings,
       "syllable table"},
  };
  {
    test::TempFolder folder;
    platform::LogCapture capture;
    ASSERT_TRUE(openFiles(folder, files()));
    EXPECT_TRUE(capture.messages().empty());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    auto f = files();
    c.damage(f);
    platform::LogCapture capture;
    EXPECT_FALSE(openFiles(folder, f));
    test::expectRefusal(capture.messages(), folder / c.file, c.reason);
  }
}

TEST(WeTypeT9Order, OpenNeedsAllThreeFiles) {
  for (const char* name :
       {WeTypeWriter::kT9OrderName, WeTypeWriter::kT9ReadingsName, WeTypeWriter::kT9PinyinName}) {
    SCOPED_TRACE(name);
    test::TempFolder folder;
    ASSERT_TRUE(openFiles(folder, files()));
    {
      platform::LogCapture capture;
      folder.write(name, "");
      EXPECT_FALSE(WeTypeT9Order::open(folder.path()));
      test::expectRefusal(capture.messages(), folder / name, "empty");
    }
    platform::LogCapture capture;
    std::filesystem::remove(folder / name);
    EXPECT_FALSE(WeTypeT9Order::open(folder.path()));
    test::expectRefusal(capture.messages(), folder / name, "missing");
  }
  // None of them there: no nine-key order installed, which is no fault.
  test::TempFolder folder;
  platform::LogCapture capture;
  EXPECT_FALSE(WeTypeT9Order::open(folder.path()));
  EXPECT_TRUE(capture.messages().empty());
}

TEST(WeTypeT9Writer, RefusesRecordsTheReaderWouldReject) {
  struct Case {
    std::string name;
    std::vector<T9Record> records;
  };
  const Case cases[] = {
      {"no records", {}},
      {"digit 1", {{"61", {{bare("你")}, {}}}}},
      {"eleven digits", {{"22222222222", {{bare("你")}, {}}}}},
      {"same digits twice", {{"64", {{bare("你")}, {}}}, {"64", {{bare("尼")}, {}}}}},
      {"repeated text", {{"64", {{bare("你"), bare("你")}, {}}}}},
      {"empty text", {{"64", {{bare("")}, {}}}}},
      {"candidate of another text",
       {{"64", {{Item{"你", Candidate("尼", 2, {}, Kind::word, 0)}}, {}}}}},
      {"nothing consumed", {{"64", {{described("你", 0, Kind::word, {})}, {}}}}},
      {"more consumed than typed", {{"64", {{described("你", 3, Kind::word, {})}, {}}}}},
      {"kind without a code", {{"64", {{described("你", 2, Kind::association, {})}, {}}}}},
      {"reading of another length", {{"64", {{described("你", 2, Kind::word, {"ni", "ni"})}, {}}}}},
      {"syllable with a capital", {{"64", {{described("你", 2, Kind::word, {"Ni"})}, {}}}}},
      {"strip reading of other keys", {{"64", {{bare("你")}, {"ai"}}}}},
      {"strip reading longer than the digits", {{"64", {{bare("你")}, {"nih"}}}}},
      {"empty strip reading", {{"64", {{bare("你")}, {""}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(WeTypeWriter::buildT9(c.records).has_value());
  }
}

TEST(WeTypeT9Writer, TextFormAndDumpRoundTrip) {
  const std::string text =
      "# nine-key order\n"
      "64\tni\tmi\n"
      "你\t2\tword\tni\n"
      "#\n"
      "mi\t2\tenglish\n"
      "\n"
      "# a record without strip\n"
      "644\r\n"
      "你好\t3\tword\tni hao\n";
  const auto parsed = WeTypeWriter::parseT9Text(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, (std::vector<T9Record>{
                         {"64",
                          {{described("你", 2, Kind::word, {"ni"}), bare("#"),
                            described("mi", 2, Kind::english, {})},
                           {"ni", "mi"}}},
                         {"644", {{described("你好", 3, Kind::word, {"ni", "hao"})}, {}}}}));
  for (const std::string bad :
       {"64\n你\t2\n", "64\n你\t2\tnoun\n", "64\n你\tx\tword\n", "64\n你\t2\tword\tni\tx\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(WeTypeWriter::parseT9Text(bad).has_value());
  }

  test::TempFolder folder;
  ASSERT_TRUE(WeTypeWriter::writeT9Files(folder.path(), records()).has_value());
  const auto table = WeTypeT9Order::open(folder.path());
  ASSERT_TRUE(table);
  const auto again = WeTypeWriter::parseT9Text(WeTypeWriter::dumpT9Text(*table));
  ASSERT_TRUE(again.has_value()) << again.error();
  const auto rebuilt = WeTypeWriter::buildT9(*again);
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error();
  const auto original = files();
  EXPECT_EQ(rebuilt->order, original.order);
  EXPECT_EQ(rebuilt->readings, original.readings);
  EXPECT_EQ(rebuilt->pinyin, original.pinyin);
}

}  // namespace
}  // namespace torvik
