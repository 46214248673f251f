#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Auxiliary/GlossTable.h"
#include "IMECore/Auxiliary/PhraseGloss.h"
#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Tests/EngineTestModels.h"
#include "IMECore/Engine/Tests/QueryFixture.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using test::makeQueryEngine;
using test::QueryData;
using test::TempFolder;
using Kind = Candidate::Kind;
using Syllables = std::vector<std::string>;

// The phrase glosses are process-wide, so every test starts and ends without them.
class GlossTest : public ::testing::Test {
 protected:
  void SetUp() override { resetPhraseGlosses(); }
  void TearDown() override { resetPhraseGlosses(); }

  static void resetPhraseGlosses() {
    PhraseGloss::setTable(nullptr);
    PhraseGloss::setCloudTable(nullptr);
    PhraseGloss::setCustomTranslatePrompt(false);
  }

  std::shared_ptr<const GlossTable> glossTable(std::string_view name,
                                               std::vector<tools::GlossRow> rows) {
    const auto path = folder_ / name;
    auto written = tools::writeGlossTable(path, rows);
    EXPECT_TRUE(written) << written.error();
    return GlossTable::open(path);
  }

  // An engine whose lexicon reads 行 only as "hang", with a gloss table, shipped phrase glosses
  // and a cloud pack that glosses 你好 (and 谢谢 with an empty gloss).
  std::unique_ptr<PinyinEngine> glossEngine() {
    auto engine = makeQueryEngine(folder_, QueryData{.entries = {
                                                         {"行", {"hang"}, -3000},
                                                         {"你好", {"ni", "hao"}, -3000},
                                                     }});
    if (!engine) return nullptr;
    test::setModel(*engine, &ConversionModels::glossary,
                   glossTable("gloss.tsv", {
                                               {"行", "xing", "to walk"},
                                               {"行", "hang", "row"},
                                               {"你好", "nihao", "hello (table)"},
                                               {"谢谢", "xiexie", "thanks"},
                                               {"乐", "le", "happy"},
                                               {"→", "", "arrow"},
                                               {"再见吧", "zaijianba", "bye then"},
                                           }));
    PhraseGloss::setTable(glossTable("phrase_gloss.tsv", {
                                                             {"再见", "", "goodbye"},
                                                             {"对不起", "", "sorry"},
                                                             {"再见吧", "", "see you"},
                                                         }));
    engine->setCloud(std::make_shared<const CloudLexicon>(
        1, std::vector<CloudLexicon::Word>{},
        CloudLexicon::GlossMap{{"你好", "hello (cloud)"}, {"谢谢", ""}}, CloudLexicon::WordSet{},
        nullptr));
    return engine;
  }

  TempFolder folder_;
};

TEST_F(GlossTest, PicksTheSourceByKindReadingAndLength) {
  struct Case {
    const char* name;
    Candidate candidate;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"cloud gloss wins over the table",
       {"你好", 2, {"ni", "hao"}, Kind::word, 0},
       "hello (cloud)"},
      {"empty cloud gloss falls through", {"谢谢", 2, {"xie", "xie"}, Kind::word, 0}, "thanks"},
      {"reading chooses the line", {"行", 1, {"xing"}, Kind::word, 0}, "to walk"},
      {"reading from the lexicon", {"行", 0, {}, Kind::association, 0}, "row"},
      {"unknown reading of one character", {"行", 1, {"heng"}, Kind::word, 0}, std::nullopt},
      {"no reading anywhere takes the first line", {"乐", 0, {}, Kind::association, 0}, "happy"},
      {"symbol", {"→", 1, {}, Kind::symbol, 0}, "arrow"},
      {"table before phrase glosses", {"再见吧", 3, {}, Kind::word, 0}, "bye then"},
      {"two characters never reach the phrase glosses",
       {"再见", 2, {}, Kind::word, 0},
       std::nullopt},
      {"three characters do", {"对不起", 3, {"dui", "bu", "qi"}, Kind::word, 0}, "sorry"},
      {"sentence", {"你好", 2, {"ni", "hao"}, Kind::sentence, 0}, std::nullopt},
      {"emoji", {"你好", 2, {}, Kind::emoji, 0}, std::nullopt},
      {"english", {"你好", 2, {}, Kind::english, 0}, std::nullopt},
      {"raw", {"你好", 2, {}, Kind::raw, 0}, std::nullopt},
      {"unknown word", {"不知道", 3, {}, Kind::word, 0}, std::nullopt},
  };
  auto engine = glossEngine();
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine->gloss(c.candidate), c.expected);
  }
}

TEST_F(GlossTest, NothingWithoutTheGlossTableEvenFromTheCloudOrPhrases) {
  auto engine = glossEngine();
  ASSERT_NE(engine, nullptr);
  test::setModel(*engine, &ConversionModels::glossary, nullptr);
  EXPECT_EQ(engine->gloss({"你好", 2, {"ni", "hao"}, Kind::word, 0}), std::nullopt);
  EXPECT_EQ(engine->gloss({"对不起", 3, {}, Kind::word, 0}), std::nullopt);
}

TEST_F(GlossTest, RemovingTheCloudPackUncoversTheTable) {
  auto engine = glossEngine();
  ASSERT_NE(engine, nullptr);
  engine->setCloud(nullptr);
  EXPECT_EQ(engine->gloss({"你好", 2, {"ni", "hao"}, Kind::word, 0}), "hello (table)");
}

TEST(ChineseMeaning, LooksUpOnlyPlainEnglishWords) {
  struct Case {
    const char* name;
    Candidate candidate;
    std::optional<std::string> expected;
  };
  const auto english = [](const char* text) { return Candidate(text, 0, {}, Kind::english, 0); };
  const Case cases[] = {
      {"plain", english("apple"), "苹果"},
      {"spaces around", english(" Apple "), "苹果"},
      {"tabs around", english("\tAPPLE\t"), "苹果"},
      {"hyphen", english("well-known"), "著名的"},
      {"inner space", english("ice cream"), std::nullopt},
      {"apostrophe", english("don't"), std::nullopt},
      {"accented letter", english("café"), std::nullopt},
      {"digit", english("apple2"), std::nullopt},
      {"line break is not trimmed", english("apple\n"), std::nullopt},
      {"only spaces", english("  \t "), std::nullopt},
      {"empty", english(""), std::nullopt},
      {"not in the dictionary", english("pear"), std::nullopt},
      {"word kind", Candidate("apple", 0, {}, Kind::word, 0), std::nullopt},
      {"raw kind", Candidate("apple", 5, {}, Kind::raw, 0), std::nullopt},
  };
  TempFolder folder;
  folder.write("en_dict.tsv",
               "apple\t\t苹果\nwell-known\t\t著名的\nice cream\t\t冰淇淋\ndon't\t\t不要\n"
               "café\t\t咖啡馆\napple2\t\t苹果二\n");
  auto engine = makeQueryEngine(folder, {.entries = {{"你好", {"ni", "hao"}, -3000}},
                                         .englishWords = {"apple", "well-known", "pear", "cafe"}});
  ASSERT_NE(engine, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(engine->chineseMeaning(c.candidate), c.expected);
  }
}

TEST(PrimaryEnglish, KeepsTheFirstCleanRendering) {
  struct Case {
    const char* gloss;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"to eat; a meal", "to eat"},
      {"(informal) hello/hi", "hello"},
      {"one；two", "one"},
      {"a/b;c", "a"},
      {"thanks (a lot", "thanks (a lot"},
      {"x) y (z", "x) y (z"},
      {"you（plural）。", "you"},
      {"a (b) c (d) e", "a c e"},
      {"mixed (note） forms（again)", "mixed forms"},
      {"(b (c) d)", "d)"},
      {"; hello", std::nullopt},
      {"/hello", std::nullopt},
      {"good  morning", "good morning"},
      {"  spaced\n", "spaced"},
      {"…well,  done。", "well, done"},
      {"(only a note)", std::nullopt},
      {"", std::nullopt},
      {" .,。 ", std::nullopt},
      {"café au lait", "café au lait"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gloss);
    EXPECT_EQ(PinyinEngine::primaryEnglish(c.gloss), c.expected);
  }
}

}  // namespace
}  // namespace torvik
