#include "IMECore/Auxiliary/PhraseGloss.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestSupport/TempFolder.h"
#include "tools/tables/TableWriter.h"

namespace torvik {
namespace {

using namespace tools;  // the fixture writers

using test::TempFolder;

class PhraseGlossTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    PhraseGloss::setTable(nullptr);
    PhraseGloss::setCloudTable(nullptr);
    PhraseGloss::setCustomTranslatePrompt(false);
  }

  std::shared_ptr<const GlossTable> table(std::string_view name, std::span<const GlossRow> rows) {
    const auto path = folder_ / name;
    EXPECT_TRUE(writeGlossTable(path, rows));
    return GlossTable::open(path);
  }

  void installBoth() {
    const GlossRow shipped[] = {
        {"你好", "", "hello (shipped)"},
        {"谢谢", "", "thanks"},
        {"再见", "", "goodbye"},
        {"一二三四五六七八九十一二", "", "twelve"},
        {"一二三四五六七八九十一二三", "", "thirteen"},
        {"好", "", "good"},
    };
    const GlossRow cloud[] = {
        {"你好", "", "hello (cloud)"},
        {"再见", "", ""},
    };
    PhraseGloss::setTable(table("phrase_gloss.tsv", shipped));
    PhraseGloss::setCloudTable(table("phrases.tsv", cloud));
  }

  TempFolder folder_;
};

TEST_F(PhraseGlossTest, NothingWithoutTables) {
  EXPECT_EQ(PhraseGloss::lookup("你好"), std::nullopt);
}

TEST_F(PhraseGlossTest, TrimsDropsTrailingPunctuationAndChecksLength) {
  installBoth();
  struct Case {
    std::string phrase;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"你好", "hello (cloud)"},  // the cloud table comes first
      {"  你好\n", "hello (cloud)"},
      {"\u3000你好！.\t", "hello (cloud)"},  // trimmed, then "." and "！" dropped
      {"谢谢。！?!…~～，,、.", "thanks"},    // every listed mark, in any order
      {"谢谢！ ", "thanks"},                 // trimming comes before the marks
      {"谢 谢", std::nullopt},               // white space inside
      {"谢谢 ！", std::nullopt},             // a space left in front of the dropped mark
      {"再见", "goodbye"},                   // an empty cloud gloss falls through
      {"一二三四五六七八九十一二", "twelve"},
      {"一二三四五六七八九十一二三", std::nullopt},  // 13 characters
      {"好", std::nullopt},                          // 1 character
      {"好！", std::nullopt},
      {"！！", std::nullopt},
      {"", std::nullopt},
      {"你好吗", std::nullopt},
      {"！你好", std::nullopt},  // only trailing marks are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(PhraseGloss::lookup(c.phrase), c.expected);
  }
}

TEST_F(PhraseGlossTest, EitherTableAloneAnswers) {
  const GlossRow rows[] = {{"你好", "", "hi"}};
  PhraseGloss::setCloudTable(table("phrases.tsv", rows));
  EXPECT_EQ(PhraseGloss::lookup("你好"), "hi");
  PhraseGloss::setCloudTable(nullptr);
  PhraseGloss::setTable(table("phrase_gloss.tsv", rows));
  EXPECT_EQ(PhraseGloss::lookup("你好"), "hi");
}

TEST_F(PhraseGlossTest, CustomTranslatePromptSilencesBothTables) {
  installBoth();
  PhraseGloss::setCustomTranslatePrompt(true);
  EXPECT_TRUE(PhraseGloss::customTranslatePrompt());
  EXPECT_EQ(PhraseGloss::lookup("你好"), std::nullopt);
  EXPECT_EQ(PhraseGloss::lookup("谢谢"), std::nullopt);
  PhraseGloss::setCustomTranslatePrompt(false);
  EXPECT_EQ(PhraseGloss::lookup("谢谢"), "thanks");
}

// Tables swapped by one thread while another looks up: each lookup sees a whole table.
TEST_F(PhraseGlossTest, SwapsWhileLookingUpFromAnotherThread) {
  const GlossRow first[] = {{"你好", "", "one"}};
  const GlossRow second[] = {{"你好", "", "two"}};
  const auto a = table("a.tsv", first);
  const auto b = table("b.tsv", second);
  PhraseGloss::setCloudTable(a);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const auto gloss = PhraseGloss::lookup("你好");
      if (gloss) {
        EXPECT_TRUE(*gloss == "one" || *gloss == "two") << *gloss;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    PhraseGloss::setCloudTable(i % 3 == 2 ? nullptr : (i % 2 ? a : b));
    PhraseGloss::setTable(i % 2 ? b : nullptr);
  }
  done = true;
  reader.join();
}

}  // namespace
}  // namespace torvik
