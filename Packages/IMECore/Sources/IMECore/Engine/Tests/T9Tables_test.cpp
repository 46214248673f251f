#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineFixture.h"

namespace torvik {
namespace {

using test::makeEngine;
using test::TempFolder;
using Words = std::vector<std::string>;

// An engine whose lexicon has no nine-key trailer, so popularity comes from the code table.
std::unique_ptr<PinyinEngine> makeEngineWithoutTrailer(const TempFolder& folder,
                                                       std::vector<LexEntry> entries) {
  const auto path = folder / "lexicon.bin";
  auto written = tools::LexiconWriter::writeFile(path, std::move(entries), {.t9Index = false});
  EXPECT_TRUE(written) << written.error();
  auto lexicon = Lexicon::open(path);
  if (!lexicon) return nullptr;
  return std::make_unique<PinyinEngine>(std::move(lexicon), std::make_unique<UserLexicon>(),
                                        std::make_shared<const EmojiLexicon>(),
                                        std::make_shared<EnglishLexicon>(std::nullopt));
}

TEST(T9Digit, MapsLowerCaseLettersToTheirKeyAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {{"a", "2"}, {"c", "2"}, {"s", "7"}, {"v", "8"},   {"z", "9"}, {"A", "A"},
                        {"3", "3"}, {"'", "'"}, {"ü", "ü"}, {"你", "你"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PinyinEngine::t9Digit(c.in), c.out);
  }
}

TEST(T9KeyString, TurnsEveryCharacterIntoItsKey) {
  EXPECT_EQ(NineKeyDecoder::t9KeyString(std::string_view("nihao")), "64426");
  EXPECT_EQ(NineKeyDecoder::t9KeyString(std::string_view("zhuang")), "948264");
  const std::vector<std::string> units = {"n", "i", "4", "2"};
  EXPECT_EQ(NineKeyDecoder::t9KeyString(units), "6442");
}

TEST(T9SyllablesByDigits, FilesSyllablesUnderTheirKeysMostPopularFirst) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000},
                                    {"米", {"mi"}, -5000},
                                    {"要", {"yao"}, -2000},
                                    {"赞", {"zan"}, -2500},
                                    {"万", {"wan"}, -3000},
                                    {"早", {"zao"}, -3500}});
  ASSERT_NE(engine, nullptr);
  const auto& table = engine->nineKey().t9SyllablesByDigits();
  struct Case {
    std::string keys;
    Words syllables;
  };
  // "yan" has no record, so it goes behind every weighed syllable of its key string.
  const Case cases[] = {
      {"64", {"ni", "mi"}}, {"926", {"yao", "zan", "wan", "zao", "yan"}}, {"948264", {"zhuang"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto found = table.find(c.keys);
    ASSERT_NE(found, table.end());
    EXPECT_EQ(found->second, c.syllables);
  }
  const auto six = table.find("6");
  ASSERT_NE(six, table.end());
  EXPECT_EQ(std::set<std::string>(six->second.begin(), six->second.end()),
            (std::set<std::string>{"m", "n", "o"}));
  for (const auto& [keys, syllables] : table) {
    for (const auto& s : syllables) {
      EXPECT_TRUE(s != "hm" && s != "hng" && s != "ng") << s << " under " << keys;
    }
  }
  EXPECT_FALSE(table.contains("1"));
  EXPECT_FALSE(table.contains("55"));
}

TEST(SyllablePopularity, TakesTrailerWeightsElseTheFirstRecordElseAFloor) {
  const std::vector<LexEntry> entries = {{"你", {"ni"}, -3000},
                                         {"泥", {"ni"}, -3000},
                                         {"尼姑", {"ni", "gu"}, -1000},
                                         {"米", {"mi"}, -5000}};
  TempFolder withTrailer;
  auto engine = makeEngine(withTrailer, entries);
  ASSERT_NE(engine, nullptr);
  // The trailer combines the single characters of a syllable: 1000 ln(2 e^-3) is -2307.
  EXPECT_EQ(engine->nineKey().syllablePopularity().at("ni"), -2307);
  EXPECT_EQ(engine->nineKey().syllablePopularity().at("mi"), -5000);
  EXPECT_EQ(engine->nineKey().syllablePopularity().at("zhuang"),
            NineKeyDecoder::kUnknownSyllablePopularity);
  EXPECT_EQ(engine->nineKey().syllablePopularity().size(), Syllables::all().size());

  TempFolder plain;
  auto fallback = makeEngineWithoutTrailer(plain, entries);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->nineKey().syllablePopularity().at("ni"), -3000);
  EXPECT_EQ(fallback->nineKey().syllablePopularity().at("mi"), -5000);
  EXPECT_EQ(fallback->nineKey().syllablePopularity().at("gu"),
            NineKeyDecoder::kUnknownSyllablePopularity);
}

TEST(T9FullySyllabic, AcceptsOnlyKeyStringsThatCutIntoSyllables) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  struct Case {
    std::string digits;
    bool syllabic;
  };
  const Case cases[] = {{"", true},     {"64426", true}, {"948264", true}, {"2", true},
                        {"1", false},   {"64a", false},  {"5", false},     {"6441", false},
                        {"555", false}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(engine->nineKey().t9FullySyllabic(c.digits), c.syllabic);
    EXPECT_EQ(engine->nineKey().t9FullySyllabic(c.digits), c.syllabic);  // from the memo
  }
}

TEST(T9FullySyllabic, EmptiesItsMemoWhenItOutgrowsTheLimit) {
  TempFolder folder;
  auto engine = makeEngine(folder, {{"你", {"ni"}, -3000}});
  ASSERT_NE(engine, nullptr);
  for (size_t i = 0; i <= EngineCaches::kT9SyllabicCacheLimit; ++i) {
    engine->caches().t9SyllabicCache.emplace("x" + std::to_string(i), false);
  }
  ASSERT_EQ(engine->caches().t9SyllabicCache.size(), EngineCaches::kT9SyllabicCacheLimit + 1);
  EXPECT_TRUE(engine->nineKey().t9FullySyllabic("64"));
  EXPECT_EQ(engine->caches().t9SyllabicCache.size(), 1u);
  EXPECT_TRUE(engine->caches().t9SyllabicCache.contains("64"));
}

TEST(BoundariesOK, RejectsOnlyForcedBoundariesInsideASyllable) {
  const Words nihao = {"ni", "hao"};
  struct Case {
    std::set<int64_t> forced;
    bool ok;
  };
  const Case cases[] = {{{}, true},  {{2}, true},     {{3}, false},      {{0}, true}, {{5}, true},
                        {{9}, true}, {{2, 4}, false}, {{0, 2, 5}, true}, {{1}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.forced));
    EXPECT_EQ(NineKeyDecoder::boundariesOK(nihao, 0, c.forced, 5), c.ok);
  }
  // Positions are absolute: the same word laid from unit 3 has its inner boundary at 5.
  EXPECT_TRUE(NineKeyDecoder::boundariesOK(nihao, 3, {5}, 8));
  EXPECT_FALSE(NineKeyDecoder::boundariesOK(nihao, 3, {6}, 8));
}

class T9SpreadReadingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = makeEngine(folder_, {{"你", {"ni"}, -3000}});
    ASSERT_NE(engine_, nullptr);
  }

  static std::pair<Edge, int64_t> item(std::string word, std::vector<std::string> syllables,
                                       int64_t rank, int64_t end = 4, bool predicted = false) {
    return {Edge{.start = 0,
                 .end = end,
                 .word = std::move(word),
                 .syllables = std::move(syllables),
                 .predicted = predicted},
            rank};
  }

  static std::vector<std::string> summary(const std::vector<std::pair<Edge, int64_t>>& items) {
    std::vector<std::string> out;
    for (const auto& [edge, rank] : items) out.push_back(edge.word + "=" + std::to_string(rank));
    return out;
  }

  TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(T9SpreadReadingsTest, LeavesShortLeadingRunsAlone) {
  engine_->tuning().t9ReadingDiversity = 5000;
  // Two whole-input items, then a shorter one: the run is too short to spread.
  const std::vector<std::pair<Edge, int64_t>> twoWhole = {
      item("A", {"ni"}, 1), item("B", {"ni"}, 5), item("C", {"mi"}, 9, 2)};
  EXPECT_EQ(summary(engine_->nineKey().t9SpreadReadings(twoWhole, 4, std::nullopt)),
            summary(twoWhole));
  // A predicted item at the front makes the run empty.
  const std::vector<std::pair<Edge, int64_t>> predictedFirst = {
      item("P", {"ni"}, 1, 4, true), item("A", {"ni"}, 2), item("B", {"ni"}, 3),
      item("C", {"ni"}, 4)};
  EXPECT_EQ(summary(engine_->nineKey().t9SpreadReadings(predictedFirst, 4, std::nullopt)),
            summary(predictedFirst));
}

TEST_F(T9SpreadReadingsTest, SpreadsReadingsByTheDeductionPerEarlierUse) {
  const std::vector<std::pair<Edge, int64_t>> items = {
      item("A", {"ni", "hao"}, 10000), item("B", {"ni", "hao"}, 9000),
      item("C", {"ni", "hao"}, 8000), item("D", {"mi", "hao"}, 7000),
      item("tail", {"ni"}, 99999, 2)};
  struct Case {
    std::string name;
    int64_t diversity;
    int64_t cap;
    int64_t from;
    std::optional<std::string> lead;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"off: sorted by rank",
       0,
       3,
       0,
       std::nullopt,
       {"A=10000", "B=9000", "C=8000", "D=7000", "tail=99999"}},
      {"second reading beats 9000 - 5000",
       5000,
       3,
       0,
       std::nullopt,
       {"A=10000", "D=7000", "B=9000", "C=8000", "tail=99999"}},
      {"lead counts as shown once",
       5000,
       3,
       0,
       "ni hao",
       {"D=7000", "A=10000", "B=9000", "C=8000", "tail=99999"}},
      {"cap 0 deducts nothing",
       5000,
       0,
       0,
       std::nullopt,
       {"A=10000", "B=9000", "C=8000", "D=7000", "tail=99999"}},
      {"deduction starts after two placed",
       5000,
       3,
       2,
       std::nullopt,
       {"A=10000", "B=9000", "D=7000", "C=8000", "tail=99999"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_->tuning().t9ReadingDiversity = c.diversity;
    engine_->tuning().t9ReadingDiversityCap = c.cap;
    engine_->tuning().t9ReadingDiversityFrom = c.from;
    std::optional<std::string_view> lead;
    if (c.lead) lead = *c.lead;
    EXPECT_EQ(summary(engine_->nineKey().t9SpreadReadings(items, 4, lead)), c.expected);
  }
}

TEST_F(T9SpreadReadingsTest, KeepsEqualRanksInInputOrder) {
  const std::vector<std::pair<Edge, int64_t>> items = {item("A", {"a"}, 5), item("B", {"b"}, 7),
                                                       item("C", {"c"}, 5), item("D", {"d"}, 7)};
  EXPECT_EQ(summary(engine_->nineKey().t9SpreadReadings(items, 4, std::nullopt)),
            (std::vector<std::string>{"B=7", "D=7", "A=5", "C=5"}));
}

}  // namespace
}  // namespace torvik
