#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Texts = std::vector<std::string>;

// What one candidate shows: its text and its comment ("" when absent).
struct Shown {
  std::string text;
  std::string comment;

  friend bool operator==(const Shown&, const Shown&) = default;
};

std::vector<Shown> shown(const InputSession& session) {
  std::vector<Shown> out;
  for (const auto& c : session.candidates()) out.push_back({c.text, c.comment.value_or("")});
  return out;
}

// A session typing Wubi over the test table.
struct WubiFixture : SessionFixture {
  WubiFixture() : SessionFixture(Data{.wubi = test::basicWubi()}) {
    session->setWubi(true);
    EXPECT_TRUE(session->wubiActive());
  }
};

TEST(InputSessionDisplayable, TextsTheDesktopCannotShowAreNeitherOfferedNorCommitted) {
  // 五 stands for a character no installed font draws.
  const auto drawable = [](std::string_view text) { return text.find("五") == std::string::npos; };
  struct Case {
    const char* keys;
    bool wubi;
    Texts shownWithout;  // the first candidates with the filter
  };
  const Case cases[] = {
      {"g", true, {"一", "王", "下"}},
      {"gg", true, {"王", "一"}},
      {"nihao", false, {"你好"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SessionFixture f(SessionFixture::Data{.wubi = test::basicWubi(), .displayable = drawable});
    f.session->setWubi(c.wubi);
    f.type(c.keys);
    Texts texts;
    for (const auto& candidate : f.session->candidates()) {
      EXPECT_TRUE(drawable(candidate.text)) << candidate.text;
      if (texts.size() < c.shownWithout.size()) texts.push_back(candidate.text);
    }
    EXPECT_EQ(texts, c.shownWithout);
    // Space commits the first one shown.
    const auto committed = f.session->commitFirst();
    ASSERT_TRUE(committed);
    EXPECT_EQ(*committed, c.shownWithout.front());
  }
}

TEST(InputSessionWubi, CodesGiveExactRowsThenCompletions) {
  struct Case {
    const char* keys;
    std::vector<Shown> candidates;
  };
  const Case cases[] = {
      // 一 is both the exact row of g and a completion (ggll): it is shown once, as exact.
      {"g", {{"一", ""}, {"五", "g"}, {"王", "gg"}, {"下", "h"}}},
      {"gg", {{"五", ""}, {"王", "g"}, {"一", "ll"}}},
      {"ggg", {{"王", ""}}},
      // No completions for a full code.
      {"gggg", {{"王", ""}}},
      {"wqiy", {{"你", ""}}},
      {"W", {{"你", "qiy"}, {"你们", "q"}}},
      {"xxxx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    WubiFixture f;
    f.type(c.keys);
    EXPECT_EQ(shown(*f.session), c.candidates);
    for (const auto& candidate : f.session->candidates()) {
      EXPECT_EQ(candidate.consumed, static_cast<int64_t>(f.session->raw().size()));
      EXPECT_EQ(candidate.kind, Candidate::Kind::word);
      EXPECT_TRUE(candidate.syllables.empty());
    }
    EXPECT_EQ(f.session->result().bestScore, std::nullopt);
  }
}

TEST(InputSessionWubi, PreeditIsTheLowerCasedCode) {
  WubiFixture f;
  f.type("Gg");
  EXPECT_EQ(f.session->result().preedit, "gg");
  EXPECT_EQ(f.texts().front(), "五");
}

TEST(InputSessionWubi, BlockedWordsAreNeverShown) {
  WubiFixture f;
  f.user().block("王");
  f.type("g");
  EXPECT_EQ(f.texts(), (Texts{"一", "五", "下"}));
  f.session->reset();
  f.type("ggg");
  EXPECT_TRUE(f.texts().empty());
}

TEST(InputSessionWubi, LeadingZLooksUpPinyinWithWubiCodesAsComments) {
  WubiFixture f;
  f.type("z");
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_EQ(f.session->result().preedit, "z");

  f.type("nihao");
  EXPECT_EQ(f.session->result().preedit, "zni'hao");
  // 你 covers only part of the letters and is left out; 你好 is coded by the word rule.
  ASSERT_EQ(shown(*f.session), (std::vector<Shown>{{"你好", "wqvb"}}));
  const Candidate& found = f.session->candidates().front();
  EXPECT_EQ(found.consumed, 6);
  EXPECT_EQ(found.syllables, (std::vector<std::string>{"ni", "hao"}));
  EXPECT_TRUE(f.session->result().bestScore.has_value());

  EXPECT_EQ(f.session->select(0), "你好");
}

TEST(InputSessionWubi, PinyinResultsWithoutAWubiCodeHaveNoComment) {
  WubiFixture f;
  f.type("zshi");
  ASSERT_FALSE(f.session->candidates().empty());
  EXPECT_EQ(f.indexOf("是"), 0);
  for (const auto& c : f.session->candidates()) EXPECT_EQ(c.comment, std::nullopt) << c.text;
}

TEST(InputSessionWubi, FifthKeyMovesTheFirstCandidateIntoThePicks) {
  WubiFixture f;
  f.type("wqiyv");
  ASSERT_EQ(f.session->picks().size(), 1u);
  EXPECT_EQ(f.session->picks()[0].text, "你");
  EXPECT_EQ(f.session->picks()[0].rawConsumed, "wqiy");
  EXPECT_EQ(f.session->pickIndexes(), (std::vector<int64_t>{0}));
  EXPECT_EQ(f.session->firstOffer(), (InputSession::FirstOffer{"wqiy", "你", true, false}));
  EXPECT_EQ(f.session->raw(), "v");
  EXPECT_EQ(f.texts().front(), "女");
  EXPECT_EQ(f.session->composingDisplay(), "你v");

  // Backspace edits the new code and leaves the pick alone.
  EXPECT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "");
  EXPECT_EQ(f.session->picks().size(), 1u);
  // With no code left, it takes the pick back.
  EXPECT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "wqiy");
  EXPECT_TRUE(f.session->picks().empty());
}

TEST(InputSessionWubi, FifthKeyAfterACodeWithoutCandidatesDropsTheCode) {
  WubiFixture f;
  f.type("xxxxv");
  EXPECT_TRUE(f.session->picks().empty());
  EXPECT_EQ(f.session->raw(), "v");
}

TEST(InputSessionWubi, ALeadingZCodeGrowsPastFourKeys) {
  WubiFixture f;
  f.type("znihao");
  EXPECT_TRUE(f.session->picks().empty());
  EXPECT_EQ(f.session->raw(), "znihao");
}

TEST(InputSessionWubi, ApostrophesAreIgnoredAndDeferredKeysQueryAtOnce) {
  WubiFixture f;
  f.session->input("g");
  f.session->input("'");
  f.session->inputDeferred("g", InputSession::TouchHint{"h", 0.5});
  EXPECT_EQ(f.session->raw(), "gg");
  EXPECT_EQ(f.texts().front(), "五");
  EXPECT_TRUE(f.session->touchHintsForEngine().empty());
}

TEST(InputSessionWubi, CommitFirstWithOnlyAToppedUpPickCommitsThePick) {
  WubiFixture f;
  f.type("wqiyx");
  ASSERT_TRUE(f.session->candidates().empty());
  f.session->noteCommittedExternally("前");
  EXPECT_EQ(f.session->commitFirst(), "你");
  EXPECT_FALSE(f.session->isComposing());
  EXPECT_EQ(f.session->lastCommitted(), "前");
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.session->commitFirst(), std::nullopt);
}

TEST(InputSessionWubi, ToppedUpPickCommitsWithTheNextCodeAndTeachesNoChoices) {
  WubiFixture f;
  f.type("wqiyvbg");
  EXPECT_EQ(f.session->select(0), "你好");
  EXPECT_EQ(f.session->lastCommitted(), "你好");
  // Shape-code picks carry no reading, so nothing waits for a chain: applied at once.
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_TRUE(f.session->chain().empty());
  EXPECT_EQ(f.user().choices().size(), 0u);
  EXPECT_EQ(f.user().count(), 0);
}

}  // namespace
}  // namespace torvik
