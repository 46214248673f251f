#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "TestSupport/TempFolder.h"
#include "tools/lexicon/LexiconWriter.h"

namespace torvik {
namespace {

// An engine over three readings of "hao", of which only 好 has a gloss.
class PreviewFixturesTest : public testing::Test {
 protected:
  PreviewFixturesTest() {
    const auto written = tools::LexiconWriter::writeFile(
        folder_.path() / "lexicon.bin",
        {{"好", {"hao"}, -4000}, {"号", {"hao"}, -4200}, {"豪", {"hao"}, -4400}});
    EXPECT_TRUE(written);
    std::ofstream(folder_.path() / "gloss.tsv") << "好\thao\tgood\n";
    engine_ = PinyinEngine::load(folder_.path(), std::nullopt);
  }

  static Candidate candidate(std::string text, Candidate::Kind kind,
                             std::optional<std::string> comment = std::nullopt) {
    Candidate c(std::move(text), 3, {"hao"}, kind, 0);
    c.comment = std::move(comment);
    return c;
  }

  test::TempFolder folder_;
  std::unique_ptr<PinyinEngine> engine_;
};

TEST_F(PreviewFixturesTest, BarCellsTakeTheEnginesGlossAndTranslateOnlyTheFirstWhenAsked) {
  ASSERT_TRUE(engine_);
  std::vector<std::string> asked;
  const PreviewRender::BlockingTranslate translate = [&](std::string_view text) {
    asked.emplace_back(text);
    return std::optional<std::string>("Translated");
  };
  using Kind = Candidate::Kind;
  struct Case {
    const char* name;
    Candidate candidate;
    int64_t i;
    bool translateFirst;
    CandidateItem expected;
  };
  const Case cases[] = {
      {"word with a gloss",
       candidate("好", Kind::word),
       1,
       true,
       {.id = 1, .label = "2", .text = "好", .gloss = "good"}},
      {"a correction has no note",
       candidate("好", Kind::word, "纠错"),
       0,
       false,
       {.id = 0, .label = "1", .text = "好", .gloss = "good"}},
      {"another comment is the note",
       candidate("号", Kind::word, "☁"),
       0,
       false,
       {.id = 0, .label = "1", .text = "号", .note = "☁"}},
      {"first sentence translated",
       candidate("好", Kind::sentence),
       0,
       true,
       {.id = 0, .label = "1", .text = "好", .gloss = "Translated"}},
      {"second sentence not",
       candidate("好", Kind::sentence),
       1,
       true,
       {.id = 1, .label = "2", .text = "好"}},
      {"first without the flag not",
       candidate("号", Kind::word),
       0,
       false,
       {.id = 0, .label = "1", .text = "号"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreviewRender::barItem(*engine_, c.translateFirst, c.i, c.candidate, translate),
              c.expected);
  }
  EXPECT_EQ(asked, std::vector<std::string>{"好"});
}

TEST_F(PreviewFixturesTest, RowCellsAreUnlabelledAndGlossedOnlyInLearningMode) {
  ASSERT_TRUE(engine_);
  InputSession session(*engine_);
  for (const char* letter : {"h", "a", "o"}) session.input(letter);
  ASSERT_GE(session.candidates().size(), 3u);
  const auto learning = PreviewRender::rowItems(session, true, *engine_, 0, 3);
  ASSERT_EQ(learning.size(), 3u);
  for (size_t i = 0; i < learning.size(); ++i) {
    EXPECT_EQ(learning[i].id, static_cast<int64_t>(i));
    EXPECT_EQ(learning[i].label, "");
    EXPECT_EQ(learning[i].text, session.candidates()[i].text);
    EXPECT_EQ(learning[i].gloss.has_value(), learning[i].text == "好");
  }
  for (const auto& cell : PreviewRender::rowItems(session, false, *engine_, 0, 3)) {
    EXPECT_FALSE(cell.gloss);
  }
  EXPECT_TRUE(PreviewRender::rowItems(session, true, *engine_, 2, 2).empty());
}

// The tapped words come from the tokenizer's words, so punctuation around them never hides
// them, while another case or a longer word is no match.
TEST(PreviewTapWords, KeepsExactlyFeatureAndDragInOrderWithRepeats) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"both, in text order", "Just drag the new feature.", {"drag", "feature"}},
      {"punctuation around", "(drag), \"feature\"! drag...", {"drag", "feature", "drag"}},
      {"case and longer words", "Drag features dragged FEATURE", {}},
      {"across lines", "a feature\nthen drag", {"feature", "drag"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WordTapText::Token> tokens;
    for (const auto& line : WordTapText::tokenize(c.text)) {
      tokens.insert(tokens.end(), line.begin(), line.end());
    }
    std::vector<std::string> kept;
    for (const auto& token : PreviewRender::tapWords(tokens)) kept.push_back(token.word);
    EXPECT_EQ(kept, c.expected);
  }
}

}  // namespace
}  // namespace torvik
