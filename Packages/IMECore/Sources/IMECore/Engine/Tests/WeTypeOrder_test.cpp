#include "IMECore/WeType/WeTypeOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "IMECore/Lexicon/ResourceFile.h"
#include "IMECore/UserLexicon/UserLexicon.h"
#include "IMECore/WeType/WeTypeT9Order.h"
#include "tools/wetype/WeTypeWriter.h"

namespace torvik {
namespace {

using test::makeQueryEngine;
using test::plain;
using test::resultOf;
using test::TempFolder;
using test::textsOf;
using Kind = Candidate::Kind;
using Texts = std::vector<std::string>;
using Choice = PinyinEngine::T9PinyinChoice;
using Item = WeTypeT9Order::Item;
namespace WeTypeWriter = tools::WeTypeWriter;

const std::vector<LexEntry> kEntries = {
    {"你好", {"ni", "hao"}, -3000}, {"你", {"ni"}, -2000},   {"泥", {"ni"}, -5000},
    {"好", {"hao"}, -2500},         {"行", {"hang"}, -4000}, {"吗", {"ma"}, -3000},
};

// An engine over kEntries with the 26-key table built from `records` (none when empty) and the
// nine-key table from `t9` (none when empty).
std::unique_ptr<PinyinEngine> makeWeTypeEngine(const TempFolder& folder,
                                               std::vector<WeTypeWriter::OrderRecord> records,
                                               std::vector<WeTypeWriter::T9Record> t9 = {}) {
  auto engine = makeQueryEngine(folder, {.entries = kEntries});
  if (!engine) return nullptr;
  if (!records.empty()) {
    const auto path = folder / "wetype_order.tsv";
    auto written = WeTypeWriter::writeOrderFile(path, std::move(records));
    EXPECT_TRUE(written) << written.error();
    test::setModel(*engine, &ConversionModels::weTypeOrder, WeTypeOrder::open(path));
    EXPECT_NE(engine->models()->weTypeOrder, nullptr);
  }
  if (!t9.empty()) {
    auto written = WeTypeWriter::writeT9Files(folder.path(), std::move(t9));
    EXPECT_TRUE(written) << written.error();
    test::setModel(*engine, &ConversionModels::weTypeT9Order, WeTypeT9Order::open(folder.path()));
    EXPECT_NE(engine->models()->weTypeT9Order, nullptr);
  }
  return engine;
}

std::vector<Candidate> wordsOf(const Texts& texts, int64_t consumed) {
  std::vector<Candidate> out;
  for (const auto& t : texts) out.push_back(plain(t, consumed));
  return out;
}

Candidate scored(Candidate c, int64_t score) {
  c.score = score;
  return c;
}

// ---- 26-key order ------------------------------------------------------------------------------

const std::vector<WeTypeWriter::OrderRecord> kOrder = {
    {"nihao", {"拟好", "你好", "泥壕"}},
    {"ni", {"呢", "你"}},
    {"hao", {"号", "好", "毫", "浩"}},
    {"ma", {"马", "吗", "马"}},
};

TEST(ApplyWeTypeOrder, MovesWeTypeTextsToTheHead) {
  struct Case {
    const char* name;
    std::string raw;
    Texts before;
    Texts expected;
    int64_t mode = 3;
    int64_t depth = 10;
    std::string context = "";
    std::string blocked = "";
  };
  const Texts engine = {"你好", "泥壕", "你"};
  const Case cases[] = {
      {"made text first, matched ones follow", "nihao", engine, {"拟好", "你好", "泥壕", "你"}},
      {"a key before its extension finds its own line", "ni", {"泥", "你"}, {"呢", "你", "泥"}},
      {"empty result gets only made candidates", "ni", {}, {"呢", "你"}},
      {"apostrophe", "ni'hao", engine, engine},
      {"capital letter", "Nihao", engine, engine},
      {"41 letters", std::string(41, 'a'), engine, engine},
      {"key absent", "zhong", engine, engine},
      {"mode 0", "nihao", engine, engine, 0},
      {"negative mode", "nihao", engine, engine, -2},
      {"mode 1 without context", "nihao", engine, {"拟好", "你好", "泥壕", "你"}, 1},
      {"mode 1 with context", "nihao", engine, engine, 1, 10, "我说"},
      {"mode 3 with context keeps the first word",
       "nihao",
       engine,
       {"你好", "拟好", "泥壕", "你"},
       3,
       10,
       "我说"},
      {"mode 2 with context keeps the plain order",
       "nihao",
       engine,
       {"拟好", "你好", "泥壕", "你"},
       2,
       10,
       "我说"},
      {"mode 4 with context keeps the plain order",
       "nihao",
       engine,
       {"拟好", "你好", "泥壕", "你"},
       4,
       10,
       "我说"},
      {"depth 0", "nihao", engine, engine, 3, 0},
      {"negative depth acts as 0", "nihao", engine, engine, 3, -1},
      {"blocked text is skipped but counted",
       "hao",
       {"好", "浩"},
       {"好", "毫", "浩"},
       3,
       3,
       "",
       "号"},
      {"a text listed twice is placed once", "ma", {"吗"}, {"马", "吗"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, kOrder);
    ASSERT_NE(engine, nullptr);
    engine->tuning().weTypeOrderMode = c.mode;
    engine->tuning().weTypeOrderDepth = c.depth;
    engine->setLeftContext(c.context);
    if (!c.blocked.empty()) engine->user().block(c.blocked);
    auto result = resultOf(wordsOf(c.before, static_cast<int64_t>(c.raw.size())));
    engine->applyWeTypeOrder(result, c.raw);
    EXPECT_EQ(textsOf(result.candidates), c.expected);
  }
}

TEST(ApplyWeTypeOrder, DepthOneMovesOnlyTheFirstText) {
  // Separate from the table: with depth 1 the second WeType text must keep its engine place.
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, {{"nihao", {"泥壕", "你"}}});
  ASSERT_NE(engine, nullptr);
  engine->tuning().weTypeOrderDepth = 1;
  auto result = resultOf(wordsOf({"你好", "你", "泥壕"}, 5));
  engine->applyWeTypeOrder(result, "nihao");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"泥壕", "你好", "你"}));
}

TEST(ApplyWeTypeOrder, FirstCandidateThatIsNotAWordFollowsWeTypeInModeThree) {
  struct Case {
    const char* name;
    Kind firstKind;
    Texts expected;
  };
  const Case cases[] = {
      {"sentence stays first", Kind::sentence, {"你好", "拟好", "泥壕"}},
      {"emoji does not", Kind::emoji, {"拟好", "你好", "泥壕"}},
      {"English does not", Kind::english, {"拟好", "你好", "泥壕"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, kOrder);
    ASSERT_NE(engine, nullptr);
    engine->setLeftContext("他");
    auto result = resultOf({plain("你好", 5, c.firstKind)});
    engine->applyWeTypeOrder(result, "nihao");
    EXPECT_EQ(textsOf(result.candidates), c.expected);
  }
}

TEST(ApplyWeTypeOrder, CloudBlockedTextIsSkipped) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, kOrder);
  ASSERT_NE(engine, nullptr);
  test::blockWords(*engine, {"拟好"});
  auto result = resultOf(wordsOf({"泥壕"}, 5));
  engine->applyWeTypeOrder(result, "nihao");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"你好", "泥壕"}));
}

TEST(ApplyWeTypeOrder, WithoutTableLeavesTheResult) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, {});
  ASSERT_NE(engine, nullptr);
  auto result = resultOf(wordsOf({"你好", "你"}, 5));
  engine->applyWeTypeOrder(result, "nihao");
  EXPECT_EQ(textsOf(result.candidates), (Texts{"你好", "你"}));
}

TEST(ApplyWeTypeOrder, MakesCandidatesFromScriptLengthAndLexicon) {
  struct Case {
    const char* name;
    std::string raw;
    std::string text;
    Candidate expected;
  };
  const Case cases[] = {
      {"ASCII text is English", "nihao", "hello", {"hello", 5, {}, Kind::english, 700}},
      {"word with the lexicon's reading",
       "nihao",
       "你好",
       {"你好", 5, {"ni", "hao"}, Kind::word, 700}},
      {"word the lexicon lacks", "nihao", "泥壕", {"泥壕", 5, {}, Kind::word, 700}},
      {"lexicon knows the word under another reading",
       "xing",
       "行",
       {"行", 4, {}, Kind::word, 700}},
      {"two Han characters for three syllables cover the first two",
       "nihaoma",
       "你好",
       {"你好", 5, {"ni", "hao"}, Kind::word, 700}},
      {"fewer Han characters plus other characters cover the whole input",
       "nihaoma",
       "你好😀",
       {"你好😀", 7, {}, Kind::word, 700}},
      {"Han count equal to the syllables but not the whole text",
       "nihao",
       "你好!",
       {"你好!", 5, {}, Kind::word, 700}},
      {"five characters make a sentence",
       "nihaoma",
       "你好吗朋友",
       {"你好吗朋友", 7, {}, Kind::sentence, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {{c.raw, {c.text}}});
    ASSERT_NE(engine, nullptr);
    auto result = resultOf({scored(plain("别的", static_cast<int64_t>(c.raw.size())), 700)});
    engine->applyWeTypeOrder(result, c.raw);
    ASSERT_EQ(result.candidates.size(), 2u);
    EXPECT_EQ(result.candidates[0], c.expected);
    EXPECT_EQ(result.candidates[1].text, "别的");
  }
}

TEST(ApplyWeTypeOrder, MadeCandidateOfAnEmptyResultScoresZero) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, kOrder);
  ASSERT_NE(engine, nullptr);
  CompositionResult result;
  engine->applyWeTypeOrder(result, "nihao");
  ASSERT_FALSE(result.candidates.empty());
  EXPECT_EQ(result.candidates[0].score, 0);
}

TEST(ApplyWeTypeOrder, MovedCandidatesKeepTheirFields) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, kOrder);
  ASSERT_NE(engine, nullptr);
  Candidate engineWord("你好", 5, {"ni", "hao"}, Kind::word, -4000);
  engineWord.comment = "纠错";
  auto result = resultOf({scored(plain("泥壕", 5), 100), engineWord});
  engine->applyWeTypeOrder(result, "nihao");
  ASSERT_EQ(result.candidates.size(), 3u);
  EXPECT_EQ(result.candidates[1], engineWord);
}

TEST(Query, RunsTheWeTypeOrderAsTheLastPostStage) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, {{"nihao", {"拟好"}}});
  ASSERT_NE(engine, nullptr);
  const auto ordered = engine->query("nihao");
  ASSERT_FALSE(ordered.candidates.empty());
  EXPECT_EQ(ordered.candidates[0].text, "拟好");

  engine->tuning().disabledStages = {"wetypeOrder"};
  const auto plainResult = engine->query("nihao");
  ASSERT_FALSE(plainResult.candidates.empty());
  EXPECT_NE(plainResult.candidates[0].text, "拟好");
}

// ---- Nine-key order ----------------------------------------------------------------------------

Item described(std::string text, int64_t consumed, Kind kind, Texts syllables) {
  Candidate c(text, consumed, std::move(syllables), kind, 0);
  return Item{std::move(text), std::move(c)};
}

Item bare(std::string text) { return Item{std::move(text), std::nullopt}; }

std::vector<WeTypeWriter::T9Record> t9Records() {
  std::vector<Item> twelve;
  for (int i = 0; i < 12; ++i) {
    const std::string text = "s" + std::to_string(i);
    twelve.push_back(described(text, 3, Kind::symbol, {}));
  }
  return {
      {"64",
       {{described("你", 2, Kind::word, {"ni"}), described("米", 2, Kind::word, {"mi"}), bare("密"),
         described("mi", 2, Kind::english, {})},
        {"mi", "ni"}}},
      {"6", {{described("你", 1, Kind::word, {"ni"})}, {"m", "n"}}},
      {"644", {{described("你好", 3, Kind::word, {"ni", "hao"})}, {"ni"}}},
      {"6442", {{described("你", 2, Kind::word, {"ni"})}, {"ni"}}},
      {"94", {{described("xi", 2, Kind::english, {})}, {}}},
      {"999", {std::move(twelve), {}}},
  };
}

TEST(ApplyWeTypeT9Order, MovesDescribedItemsToTheHead) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Candidate> before;
    Texts expected;
    int64_t mode = 3;
    int64_t depth = 10;
    std::string context = "";
    std::string blocked = "";
  };
  const std::vector<Candidate> engine64 = {plain("泥", 2), plain("米", 2), plain("密", 2)};
  const Texts twelveFirst10 = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "x"};
  const Case cases[] = {
      {"made, matched, then undescribed item matched",
       "64",
       engine64,
       {"你", "米", "密", "mi", "泥"}},
      {"undescribed item the engine lacks is skipped",
       "64",
       {plain("泥", 2)},
       {"你", "米", "mi", "泥"}},
      {"mode 0", "64", engine64, {"泥", "米", "密"}, 0},
      {"mode 1 with context", "64", engine64, {"泥", "米", "密"}, 1, 10, "我"},
      {"mode 3 with context keeps the first word",
       "64",
       engine64,
       {"泥", "你", "米", "密", "mi"},
       3,
       10,
       "我"},
      {"mode 2 with context", "64", engine64, {"你", "米", "密", "mi", "泥"}, 2, 10, "我"},
      {"depth 2", "64", engine64, {"你", "米", "泥", "密"}, 3, 2},
      {"depth 25 acts as 10", "999", {plain("x", 3)}, twelveFirst10, 3, 25},
      {"depth -1 acts as 0", "64", engine64, {"泥", "米", "密"}, 3, -1},
      {"blocked item skipped", "64", engine64, {"米", "密", "mi", "泥"}, 3, 10, "", "你"},
      {"digit 1 has no key", "641", engine64, {"泥", "米", "密"}},
      {"eleven digits have no key", "64444444444", engine64, {"泥", "米", "密"}},
      {"no entry for the digits", "22", engine64, {"泥", "米", "密"}},
      {"no candidates stay none", "64", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {}, t9Records());
    ASSERT_NE(engine, nullptr);
    engine->tuning().weTypeT9OrderMode = c.mode;
    engine->tuning().weTypeT9OrderDepth = c.depth;
    engine->setLeftContext(c.context);
    if (!c.blocked.empty()) engine->user().block(c.blocked);
    auto result = resultOf(c.before, "keep");
    engine->applyWeTypeT9Order(result, c.raw);
    EXPECT_EQ(textsOf(result.candidates), c.expected);
  }
}

TEST(ApplyWeTypeT9Order, MadeCandidateTakesTheFirstScore) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, {}, t9Records());
  ASSERT_NE(engine, nullptr);
  auto result = resultOf({scored(plain("泥", 2), -2500)});
  engine->applyWeTypeT9Order(result, "64");
  ASSERT_GE(result.candidates.size(), 2u);
  EXPECT_EQ(result.candidates[0], Candidate("你", 2, {"ni"}, Kind::word, -2500));
}

TEST(ApplyWeTypeT9Order, LeavesTheResultWhenSwitchedOff) {
  struct Case {
    const char* name;
    std::set<std::string> disabled;
  };
  const Case cases[] = {
      {"stage disabled", {"wetypeT9Order"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {}, t9Records());
    ASSERT_NE(engine, nullptr);
    engine->tuning().disabledStages = c.disabled;
    auto result = resultOf({plain("泥", 2)}, "ni");
    engine->applyWeTypeT9Order(result, "64");
    EXPECT_EQ(textsOf(result.candidates), (Texts{"泥"}));
    EXPECT_EQ(result.preedit, "ni");
  }
}

TEST(ApplyWeTypeT9Order, RewritesThePreeditFromTheFirstCandidate) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Candidate> before;
    std::string expected;
  };
  const Case cases[] = {
      {"one digit shows the first letter", "6", {plain("泥", 1)}, "n"},
      {"digits beyond the consumed ones follow", "6442", {plain("泥", 4)}, "ni'42"},
      {"last syllable cut to the digits typed", "644", {plain("泥", 3)}, "ni'h"},
      {"no syllables show the digits", "94", {plain("西", 2)}, "94"},
      {"a moved engine candidate keeps its own reading",
       "64",
       {Candidate("你", 1, {"n"}, Kind::word, 0)},
       "n'4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {}, t9Records());
    ASSERT_NE(engine, nullptr);
    auto result = resultOf(c.before, "old");
    engine->applyWeTypeT9Order(result, c.raw);
    EXPECT_EQ(result.preedit, c.expected);
  }
}

TEST(ApplyWeTypeT9Choices, PutsTheEntryReadingsFirst) {
  struct Case {
    const char* name;
    std::string raw;
    std::vector<Choice> given;
    std::vector<Choice> expected;
    int64_t mode = 3;
  };
  const std::vector<Choice> strip = {{"ni", 2, 1}, {"mi", 2, 0}, {"ji", 2, 0}};
  const Case cases[] = {
      {"entry readings replace their given triples",
       "64",
       strip,
       {{"mi", 2, 0}, {"ni", 2, 0}, {"ji", 2, 0}}},
      {"entry without readings keeps the strip", "94", strip, strip},
      {"no entry", "22", strip, strip},
      {"stage off", "64", strip, strip, 0},
      {"empty strip gets the readings", "6", {}, {{"m", 1, 0}, {"n", 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {}, t9Records());
    ASSERT_NE(engine, nullptr);
    engine->tuning().weTypeT9OrderMode = c.mode;
    EXPECT_EQ(engine->applyWeTypeT9Choices(c.given, c.raw), c.expected);
  }
}

TEST(WeTypeT9Entry, FollowsTheEngineSettings) {
  struct Case {
    const char* name;
    int64_t mode;
    std::string context;
    std::set<std::string> disabled;
    bool present;
  };
  const Case cases[] = {
      {"mode 3", 3, "", {}, true},
      {"mode 1 without context", 1, "", {}, true},
      {"mode 1 with context", 1, "我", {}, false},
      {"mode 3 with context", 3, "我", {}, true},
      {"mode 0", 0, "", {}, false},
      {"disabled", 3, "", {"wetypeT9Order"}, false},
      {"26-key stage name does not disable it", 3, "", {"wetypeOrder"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto engine = makeWeTypeEngine(folder, {}, t9Records());
    ASSERT_NE(engine, nullptr);
    engine->tuning().weTypeT9OrderMode = c.mode;
    engine->setLeftContext(c.context);
    engine->tuning().disabledStages = c.disabled;
    EXPECT_EQ(engine->weTypeT9Entry("64").has_value(), c.present);
  }
}

TEST(WeTypeT9Entry, FailingRecordIsDecodedOncePerDigitString) {
  TempFolder folder;
  auto engine = makeWeTypeEngine(folder, {}, t9Records());
  ASSERT_NE(engine, nullptr);
  // Break the record of "64": its order line now begins with other digits, same file size.
  const auto orderPath = folder / WeTypeWriter::kT9OrderName;
  auto order = ResourceFile::string(orderPath);
  ASSERT_TRUE(order);
  const auto at = order->find("64\t");
  ASSERT_NE(at, std::string::npos);
  (*order)[at + 1] = '5';
  folder.write(WeTypeWriter::kT9OrderName, *order);
  test::setModel(*engine, &ConversionModels::weTypeT9Order, WeTypeT9Order::open(folder.path()));
  ASSERT_NE(engine->models()->weTypeT9Order, nullptr);

  auto result = resultOf({plain("泥", 2)}, "ni");
  engine->applyWeTypeT9Order(result, "64");
  const std::vector<Choice> strip = {{"ni", 2, 0}};
  EXPECT_EQ(engine->applyWeTypeT9Choices(strip, "64"), strip);
  EXPECT_EQ(textsOf(result.candidates), (Texts{"泥"}));
  EXPECT_EQ(result.preedit, "ni");
  EXPECT_EQ(engine->models()->weTypeT9Order->decodeCount(), 1);
}

}  // namespace
}  // namespace torvik
