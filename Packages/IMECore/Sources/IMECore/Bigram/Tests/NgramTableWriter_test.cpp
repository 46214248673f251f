#include "tools/bigram/NgramTableWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "IMECore/Bigram/BigramModel.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using test::TempFolder;

NgramEntry unigram(std::string token, int64_t value) {
  return {.kind = NgramEntryKind::unigram, .token = std::move(token), .value = value};
}

NgramEntry pair(std::string history, std::string token, int64_t value) {
  return {.kind = NgramEntryKind::pair,
          .history = std::move(history),
          .token = std::move(token),
          .value = value};
}

TEST(NgramTableWriter, KeepsTheFirstEntryOfEachKeyAndCountsTheRest) {
  // "costarring" and "liquid" share their FNV-1a 32 hash.
  ASSERT_EQ(BigramModel::hash("costarring"), BigramModel::hash("liquid"));
  const std::vector<NgramEntry> entries = {
      pair("x", "y", 5),
      unigram("costarring", -100),
      unigram("liquid", -200),
      unigram("costarring", -300),
      pair("a", "b", 1),
      pair("a", "b", 2),
      {.kind = NgramEntryKind::rawKey, .rawKey = pair("x", "y", 0).key(), .value = 9},
      pair("declinate", "a", 7),
      pair("macallums", "a", 8),
  };
  TempFolder folder;
  const auto path = folder.path() / "bigram.bin";
  const auto report = writeNgramTable(path, entries);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(*report, (NgramWriteReport{.entries = 4, .repeatedEntries = 2, .hashCollisions = 3}));

  const auto model = BigramModel::open(path);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->count(), 4);
  EXPECT_EQ(model->unigram(BigramModel::hash("liquid")), -100);
  EXPECT_EQ(model->lookup(BigramModel::hash("a"), BigramModel::hash("b")), 1);
  EXPECT_EQ(model->lookup(BigramModel::hash("x"), BigramModel::hash("y")), 5);
  EXPECT_EQ(model->lookup(BigramModel::hash("macallums"), BigramModel::hash("a")), 7);
}

TEST(NgramTableWriter, RejectsValuesOutsideSixteenBits) {
  struct Case {
    int64_t value;
    bool accepted;
  };
  const Case cases[] = {{-32768, true}, {32767, true},      {-32769, false},
                        {32768, false}, {INT64_MIN, false}, {INT64_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<NgramEntry> entries = {unigram("a", 0), unigram("b", c.value)};
    const auto table = encodeNgramTable(entries);
    EXPECT_EQ(table.has_value(), c.accepted);
    if (!table) {
      EXPECT_NE(table.error().find("entry 2"), std::string::npos) << table.error();
    }
  }
}

TEST(NgramTableWriter, EmptyTableNeedsTheIndex) {
  EXPECT_FALSE(encodeNgramTable({}, {.bucketIndex = false}).has_value());
  const auto table = encodeNgramTable({}, {.bucketIndex = true});
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->bytes.size(), 16428u);
}

TEST(NgramTextForm, ParsesEachKindOfLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<NgramEntry> expected;  // none: the text is rejected
    std::string errorPart = {};
  };
  const Case cases[] = {
      {"pair", "今天|天气\t好\t-1200\n", pair("今天|天气", "好", -1200)},
      {"unigram", "\t天\t-3000", unigram("天", -3000)},
      {"back-off", "天\t\t+150\n",
       NgramEntry{.kind = NgramEntryKind::backoff, .history = "天", .value = 150}},
      {"raw key", "0x00FF00000000ABcd\t-2",
       NgramEntry{.kind = NgramEntryKind::rawKey, .rawKey = 0x00FF00000000ABCD, .value = -2}},
      {"CR LF line end", "a\tb\t3\r\n", pair("a", "b", 3)},
      {"blank lines skipped", "\n\na\tb\t3\n\n", pair("a", "b", 3)},
      {"both texts empty", "\t\t1", std::nullopt, "line 1"},
      {"too many fields", "a\tb\tc\t1", std::nullopt, "line 1"},
      {"one field", "\n7", std::nullopt, "line 2"},
      {"value missing", "a\tb\t", std::nullopt, "not an integer"},
      {"value not a number", "a\tb\t1.5", std::nullopt, "not an integer"},
      {"value beyond int64", "a\tb\t99999999999999999999", std::nullopt, "not an integer"},
      {"value too high", "a\tb\t1\na\tc\t32768", std::nullopt, "line 2: value 32768 is outside"},
      {"value too low", "a\tb\t-32769", std::nullopt, "outside"},
      {"raw key too short", "0x00FF\t1", std::nullopt, "hex"},
      {"raw key not hex", "0x00FF00000000ABCG\t1", std::nullopt, "hex"},
      {"raw key without 0x", "0000FF00000000ABCD\t1", std::nullopt, "hex"},
      {"invalid UTF-8", "\xFF\tb\t1", std::nullopt, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseNgramText(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(*parsed, std::vector<NgramEntry>{*c.expected});
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_NE(parsed.error().find(c.errorPart), std::string::npos) << parsed.error();
    }
  }
}

TEST(NgramTextForm, DumpReadsBackToTheSameTable) {
  const std::string source =
      "\t天\t-2000\n"
      "\t气\t-3000\n"
      "天\t气\t-500\n"
      "天\t\t-100\n"
      "^\t天\t-900\n"
      "\tcostarring\t-7\n"
      "0x0000000100000002\t42\n";
  const auto entries = parseNgramText(source);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  TempFolder folder;
  const auto path = folder.path() / "charlm.bin";
  ASSERT_TRUE(writeNgramTable(path, *entries).has_value());
  const auto original = encodeNgramTable(*entries);
  ASSERT_TRUE(original.has_value());

  const std::vector<std::string> allTexts = {"天", "气", "^", "costarring"};
  // "liquid" shares its hash with "costarring", so that unigram can only be shown as a raw key.
  const std::vector<std::string> ambiguousTexts = {"天", "气", "^", "costarring", "liquid"};
  const std::vector<std::string> someTexts = {"天"};
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    int64_t rawLines;
  };
  const Case cases[] = {
      {"all texts known", allTexts, 1},
      {"one hash ambiguous", ambiguousTexts, 2},
      {"some texts known", someTexts, 5},
      {"no texts known", {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dumped = dumpNgramTable(path, c.texts);
    ASSERT_TRUE(dumped.has_value()) << dumped.error();
    int64_t rawLines = 0;
    for (size_t at = dumped->find("0x"); at != std::string::npos; at = dumped->find("0x", at + 1)) {
      ++rawLines;
    }
    EXPECT_EQ(rawLines, c.rawLines) << *dumped;
    const auto reparsed = parseNgramText(*dumped);
    ASSERT_TRUE(reparsed.has_value()) << reparsed.error();
    const auto rebuilt = encodeNgramTable(*reparsed);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(rebuilt->bytes, original->bytes);
  }

  const auto dumped = dumpNgramTable(path, allTexts);
  ASSERT_TRUE(dumped.has_value());
  EXPECT_NE(dumped->find("天\t气\t-500\n"), std::string::npos) << *dumped;
  EXPECT_NE(dumped->find("\t天\t-2000\n"), std::string::npos) << *dumped;
  EXPECT_NE(dumped->find("天\t\t-100\n"), std::string::npos) << *dumped;
  EXPECT_NE(dumped->find("0x0000000100000002\t42\n"), std::string::npos) << *dumped;
  EXPECT_FALSE(dumpNgramTable(folder.path() / "missing.bin").has_value());
}

}  // namespace
}  // namespace torvik
