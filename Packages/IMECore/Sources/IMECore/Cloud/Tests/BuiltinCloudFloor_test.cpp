#include "IMECore/Cloud/BuiltinCloudFloor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Logger.h"
#include "IMECore/Lexicon/TableIndex.h"
#include "TestSupport/RefusalLog.h"
#include "TestSupport/TableIndexLabel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {


using Mode = BuiltinCloudFloor::Mode;
using Entry = BuiltinCloudFloor::Entry;

std::optional<Entry> entry(const BuiltinCloudFloor& floor, std::string_view word,
                           std::string_view reading) {
  return floor.entry(word, reading);
}

std::optional<int64_t> wordWeight(const BuiltinCloudFloor& floor, std::string_view word) {
  return floor.wordWeight(word);
}

TEST(BuiltinCloudFloor, ReadsOneLine) {
  struct Case {
    std::string line;
    std::optional<Entry> expected;  // under 词 / ci
  };
  const Case cases[] = {
      {"词\tci\t-9000", Entry{-9000, Mode::cap}},
      {"词\tci\t-9000\tcap", Entry{-9000, Mode::cap}},
      {"词\tci\t+12\tboost", Entry{12, Mode::boost}},
      {"词\tci\t-9000\tboost\textra", std::nullopt},
      {"词\tci\t-9000\tBoost", std::nullopt},
      {"词\tci\t-9000\tmax", std::nullopt},
      {"词\tci\t-9000\t", std::nullopt},
      {"词\tci\t -9000", std::nullopt},
      {"词\tci\t-9000\r", std::nullopt},
      {"词\tci\t-9000\tcap\r", std::nullopt},
      {"词\tci\t-90x", std::nullopt},
      {"词\tci\t", std::nullopt},
      {"词\tci", std::nullopt},
      {"词\t\t-9000", std::nullopt},
      {"#词\tci\t-9000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BuiltinCloudFloor floor(c.line + "\n");
    EXPECT_EQ(entry(floor, "词", "ci"), c.expected);
    EXPECT_EQ(floor.readingCount(), c.expected ? 1u : 0u);
    EXPECT_EQ(wordWeight(floor, "词"),
              c.expected ? std::optional<int64_t>(c.expected->weight) : std::nullopt);
  }
}

TEST(BuiltinCloudFloor, LargerWeightWinsAndFirstModeIsKept) {
  const BuiltinCloudFloor floor(
      "# comment\tci\t1\n"
      "词\tci\t-9000\tboost\n"
      "\n"
      "词\tci\t-7000\tcap\n"
      "词\tci\t-8000\n"
      "词\tci2\t-6000\n"
      "词\tci3\t-9500\tboost\n"
      " #x\tx\t1\n");
  EXPECT_EQ(entry(floor, "词", "ci"), (Entry{-7000, Mode::boost}));
  EXPECT_EQ(entry(floor, "词", "ci2"), (Entry{-6000, Mode::cap}));
  EXPECT_EQ(entry(floor, "词", "ci3"), (Entry{-9500, Mode::boost}));
  EXPECT_EQ(wordWeight(floor, "词"), -6000);
  EXPECT_EQ(wordWeight(floor, " #x"), 1);  // a space before "#" is data
  EXPECT_EQ(wordWeight(floor, "# comment"), std::nullopt);
  EXPECT_EQ(floor.wordCount(), 2u);
}

TEST(BuiltinCloudFloor, CarriageReturnLineEndsGiveAnEmptyTable) {
  for (const char* text : {"a\tb\t-1\r\nc\td\t-2\r\n", "a\tb\t-1\rc\td\t-2\r"}) {
    const BuiltinCloudFloor floor(text);
    EXPECT_EQ(floor.wordCount(), 0u);
    EXPECT_EQ(floor.readingCount(), 0u);
  }
}

TEST(BuiltinCloudFloor, ModeTexts) {
  EXPECT_EQ(BuiltinCloudFloor::modeText(Mode::cap), "cap");
  EXPECT_EQ(BuiltinCloudFloor::modeText(Mode::boost), "boost");
  EXPECT_EQ(BuiltinCloudFloor::modeFromText("boost"), Mode::boost);
  EXPECT_EQ(BuiltinCloudFloor::modeFromText("cap "), std::nullopt);
}

TEST(BuiltinCloudFloor, OpenReadsTheFileAndLogsOneLineForAFileThereButUnusable) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // see test::put
    const char* reason;                  // empty: no line
    std::optional<size_t> words;         // none: no table
  };
  const Case cases[] = {
      {"missing", std::nullopt, "", std::nullopt},
      {"empty", "", "", 0},
      {"folder", test::kFolder, "not a regular file", std::nullopt},
      {"not UTF-8", "\xD2\xF8\xD0\xD0\tyin hang\t-9000\n", "not UTF-8 text", std::nullopt},
      {"zeroed", std::string(8, '\0'), "no usable lines", 0},
      {"CR LF line ends", "银行\tyinhang\t-9000\r\n", "no usable lines", 0},
      {"sound", "银行\tyinhang\t-9000\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto path = folder / "builtin_cloud_floor.tsv";
    test::put(path, c.content);
    platform::LogCapture capture;
    const auto table = BuiltinCloudFloor::open(path);
    ASSERT_EQ(table != nullptr, c.words.has_value());
    if (table) {
      EXPECT_EQ(table->wordCount(), *c.words);
    }
    test::expectRefusal(capture.messages(), path, c.reason);
  }
}

TEST(BuiltinCloudFloor, AnIndexBuiltFromItsTextIsReadInPlace) {
  const std::string text = "词\tci\t-9000\n";
  test::TempFolder folder;
  const auto path = folder / "builtin_cloud_floor.tsv";
  test::put(path, text);
  test::put(
      TableIndex::pathFor(path),
      test::relabelledIndex(BuiltinCloudFloor::index(
                                "词\tci\t-100\tboost\n词\tci\t-300\n词\tci2\t-50\n好\thao\t-7\n"),
                            text));
  platform::LogCapture capture;
  const auto table = BuiltinCloudFloor::open(path);
  ASSERT_TRUE(table);
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(table->wordCount(), 2u);
  EXPECT_EQ(table->readingCount(), 3u);
  EXPECT_EQ(wordWeight(*table, "词"), -50);
  EXPECT_EQ(entry(*table, "词", "ci"), (Entry{-100, Mode::boost}));
  EXPECT_EQ(entry(*table, "好", "hao"), (Entry{-7, Mode::cap}));
  EXPECT_EQ(entry(*table, "好", "ci"), std::nullopt);
}

// `index` with section `n` overwritten by zero bytes (its place read from the section table that
// follows the 48-byte header).
std::string zeroedSection(std::string index, size_t n) {
  const auto u64 = [&index](size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= uint64_t{static_cast<uint8_t>(index[at + i])} << (8 * i);
    return v;
  };
  const uint64_t offset = u64(48 + 16 * n);
  const uint64_t length = u64(48 + 16 * n + 8);
  std::fill_n(index.begin() + static_cast<ptrdiff_t>(offset), length, '\0');
  return index;
}

TEST(BuiltinCloudFloor, AnIndexThatDoesNotFitItsTextIsRefusedAndTheTextRead) {
  const std::string text = "词\tci\t-9000\n";
  const std::string sound = BuiltinCloudFloor::index(text);
  struct Case {
    const char* name;
    std::string index;
    const char* reason;
  };
  const Case cases[] = {
      {"sound", sound, ""},
      {"built from other text", BuiltinCloudFloor::index("词\tci\t-1\n"), "another version"},
      {"not an index", "词\tci\t-1\n", "not a table index"},
      {"header only", sound.substr(0, 40), "damaged"},
      {"sections cut", sound.substr(0, sound.size() - 1), "damaged"},
      // A zeroed slot table has no empty slot, so every look-up would probe all of it.
      {"word slots zeroed", zeroedSection(sound, 1), "do not match their digest"},
      {"reading keys zeroed", zeroedSection(sound, 4), "do not match their digest"},
      {"one byte changed", sound.substr(0, sound.size() - 1) + "\x01", "do not match"},
      // The right header over a word table of three slots, which no map has.
      {"three slots",
       TableIndex::write(
           sound.substr(8, 8), text,
           {std::string(16, '\0'), std::string(3 * FlatStringMapView<int64_t>::kSlotSize, '\0'), "",
            "", ""}),
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const auto path = folder / "builtin_cloud_floor.tsv";
    test::put(path, text);
    test::put(TableIndex::pathFor(path), c.index);
    platform::LogCapture capture;
    const auto table = BuiltinCloudFloor::open(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(entry(*table, "词", "ci"), (Entry{-9000, Mode::cap}));
    test::expectRefusal(capture.messages(), TableIndex::pathFor(path), c.reason);
  }
}

}  // namespace
}  // namespace torvik
