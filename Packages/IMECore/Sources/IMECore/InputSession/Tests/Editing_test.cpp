#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Layout = InputSession::Layout;
using Hint = InputSession::TouchHint;
using Hints = std::vector<std::optional<Hint>>;

TEST(InputSessionEditing, ApostrophesAreKeptOnlyBetweenSyllables) {
  struct Case {
    const char* keys;
    std::string raw;
    int64_t keysCounted;
  };
  const Case cases[] = {
      {"'", "", 0},      {"'ni", "ni", 2},    {"ni''hao", "ni'hao", 5},
      {"ni'", "ni'", 2}, {"n'i'", "n'i'", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SessionFixture f;
    f.type(c.keys);
    EXPECT_EQ(f.session->raw(), c.raw);
    EXPECT_EQ(f.analytics->single("type.keys"), c.keysCounted);
  }
}

TEST(InputSessionEditing, DeferredInputAppendsWithoutQueryingAndNeverTakesAnApostrophe) {
  SessionFixture f;
  f.session->inputDeferred("n");
  f.session->inputDeferred("'");
  f.session->inputDeferred("i");
  EXPECT_EQ(f.session->raw(), "ni");
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_EQ(f.analytics->single("type.keys"), 2);

  f.session->refreshCandidates();
  EXPECT_EQ(f.indexOf("你"), 0);
}

TEST(InputSessionEditing, KeysBeyondSixtyFourCharactersAreDropped) {
  SessionFixture f;
  f.type(std::string(70, 'a'));
  EXPECT_EQ(f.session->raw(), std::string(64, 'a'));
  EXPECT_EQ(f.analytics->single("type.keys"), 64);

  f.session->inputDeferred("a");
  f.session->input("'");
  EXPECT_EQ(f.session->raw().size(), 64u);
}

TEST(InputSessionEditing, InputThatIsNotOneCharacterIsIgnored) {
  SessionFixture f;
  for (const std::string key : {"", "ab", "\xe4\xbd", "\xff"}) {
    f.session->input(key);
    f.session->inputDeferred(key);
  }
  EXPECT_EQ(f.session->raw(), "");
  EXPECT_EQ(f.analytics->single("type.keys"), 0);
}

TEST(InputSessionEditing, PartialPickKeepsItsApostropheAndBackspaceRestoresIt) {
  SessionFixture f;
  f.type("ni'hao");
  EXPECT_EQ(f.pick("你"), std::nullopt);
  ASSERT_EQ(f.session->picks().size(), 1u);
  EXPECT_EQ(f.session->picks()[0].rawConsumed, "ni'");
  EXPECT_EQ(f.session->raw(), "hao");
  EXPECT_EQ(f.indexOf("好"), 0);
  EXPECT_EQ(f.session->composingDisplay(), "你hao");
  EXPECT_TRUE(f.session->isComposing());

  EXPECT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "ni'hao");
  EXPECT_TRUE(f.session->picks().empty());
  EXPECT_TRUE(f.session->pickIndexes().empty());
  EXPECT_EQ(f.indexOf("你好"), 0);
  EXPECT_EQ(f.analytics->single("type.backspace"), 1);
}

TEST(InputSessionEditing, BackspaceRemovesCharactersOneByOneThenReportsNothingLeft) {
  SessionFixture f;
  f.type("n'");
  EXPECT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "n");
  EXPECT_FALSE(f.session->candidates().empty());
  EXPECT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "");
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_EQ(f.session->result().preedit, "");
  EXPECT_FALSE(f.session->isComposing());

  EXPECT_FALSE(f.session->backspace());
  EXPECT_EQ(f.analytics->single("type.backspace"), 2);
}

TEST(InputSessionEditing, CommitRawGivesPicksThenLettersAndForgetsTheLastCommit) {
  SessionFixture f;
  f.session->noteCommittedExternally("早");
  f.type("ni'hao'ma");
  f.pick("你");
  ASSERT_EQ(f.session->raw(), "hao'ma");

  EXPECT_EQ(f.session->textAsTyped(), "你haoma");
  EXPECT_TRUE(f.session->isComposing());
  EXPECT_EQ(f.session->commitRaw(), "你haoma");
  EXPECT_EQ(f.session->textAsTyped(), "");
  EXPECT_EQ(f.session->lastCommitted(), "");
  EXPECT_FALSE(f.session->isComposing());
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.analytics->single("type.raw"), 1);

  EXPECT_EQ(f.session->commitRaw(), "");
  EXPECT_EQ(f.analytics->single("type.raw"), 1);
}

TEST(InputSessionEditing, NineKeyTextAsTypedKeepsDigitsTypedSinceTheLastQuery) {
  SessionFixture f;
  f.session->setLayout(Layout::pinyin9);
  auto spelling = [&] {
    std::string letters = f.session->result().preedit;
    std::erase(letters, '\'');
    return letters;
  };
  f.session->inputDeferred("6");
  f.session->refreshCandidates();
  const std::string spelled = spelling();
  ASSERT_FALSE(spelled.empty());
  EXPECT_EQ(f.session->textAsTyped(), spelled);

  // Not queried yet: the spelling so far, then the digits as typed.
  f.session->inputDeferred("4");
  f.session->inputDeferred("4");
  EXPECT_EQ(f.session->textAsTyped(), spelled + "44");

  f.session->refreshCandidates();
  ASSERT_EQ(spelling().find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(f.session->textAsTyped(), spelling());

  // Backspace back to a remembered result spells that input again.
  f.session->backspace();
  f.session->backspace();
  EXPECT_EQ(f.session->raw(), "6");
  EXPECT_EQ(f.session->commitRaw(), spelled);
}

TEST(InputSessionEditing, SettingTheCurrentLayoutOrSchemeKeepsTheComposition) {
  struct Case {
    const char* name;
    void (*change)(InputSession&);
    bool keeps;
  };
  const Case cases[] = {
      {"same layout", [](InputSession& s) { s.setLayout(Layout::pinyin26); }, true},
      {"other layout", [](InputSession& s) { s.setLayout(Layout::pinyin9); }, false},
      {"no scheme again", [](InputSession& s) { s.setShuangpin(std::nullopt); }, true},
      {"a scheme", [](InputSession& s) { s.setShuangpin(ShuangpinScheme::xiaohe); }, false},
      {"Wubi off again", [](InputSession& s) { s.setWubi(false); }, true},
      {"Wubi on", [](InputSession& s) { s.setWubi(true); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.type("nihao");
    c.change(*f.session);
    EXPECT_EQ(f.session->raw(), c.keeps ? "nihao" : "");
    EXPECT_EQ(f.session->candidates().empty(), !c.keeps);
  }
}

TEST(InputSessionEditing, ChangingTheSchemeResetsOnlyOnAChange) {
  SessionFixture f;
  f.session->setShuangpin(ShuangpinScheme::sogou);
  f.type("vs");
  f.session->setShuangpin(ShuangpinScheme::sogou);
  EXPECT_EQ(f.session->raw(), "vs");
  f.session->setShuangpin(ShuangpinScheme::microsoft);
  EXPECT_EQ(f.session->raw(), "");
}

TEST(InputSessionEditing, MemoryKeyAndPrefixUnitsSplitTheRawInput) {
  EXPECT_EQ(InputSession::memoryKey("Ni'Hao'"), "nihao");
  EXPECT_EQ(InputSession::memoryKey(""), "");

  struct Case {
    std::string raw;
    int64_t count;
    std::string prefix;
  };
  const Case cases[] = {
      {"ni'hao", 2, "ni'"}, {"ni'hao", 1, "n"}, {"ni'hao", 5, "ni'hao"}, {"ni'hao", 9, "ni'hao"},
      {"'ni", 0, "'"},      {"nihao", 0, ""},   {"ni''hao", 2, "ni''"},  {"xi'an'", 4, "xi'an'"},
      {"中'文", 1, "中'"},  {"", 3, ""},        {"ni'hao", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw + " " + std::to_string(c.count));
    const std::string prefix = InputSession::prefixUnits(c.raw, c.count);
    EXPECT_EQ(prefix, c.prefix);
    // What the engine drops is exactly what the pick takes.
    EXPECT_EQ(prefix + PinyinEngine::dropUnits(c.raw, c.count), c.raw);
  }
}

TEST(InputSessionEditing, TouchHintsFollowTheRawInput) {
  const Hint h1{"b", 0.5};
  const Hint h2{"j", 0.25};
  const Hint h3{"k", 0.75};
  SessionFixture f;
  auto& s = *f.session;
  s.inputDeferred("n", h1);
  s.inputDeferred("i");
  s.inputDeferred("h", h3);
  EXPECT_EQ(s.touchHintsForEngine(), (Hints{h1, std::nullopt, h3}));

  struct Case {
    const char* name;
    std::string raw;
    Hints hints;
  };
  const Case cases[] = {
      {"cut at the end", "ni", {h1, std::nullopt}},
      {"cut at the front", "ih", {std::nullopt, h3}},
      {"added at the front", "xnih", {std::nullopt, h1, std::nullopt, h3}},
      {"added at the end", "nihx", {h1, std::nullopt, h3, std::nullopt}},
      {"changed in the middle", "nxh", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture g;
    g.session->inputDeferred("n", h1);
    g.session->inputDeferred("i");
    g.session->inputDeferred("h", h3);
    g.session->setRaw(c.raw);
    EXPECT_EQ(g.session->touchHintsRaw(), c.hints);
  }

  // Apostrophes hold a place in the session's list but the engine never sees them.
  SessionFixture a;
  a.session->inputDeferred("n", h1);
  a.session->input("'");
  a.session->inputDeferred("h", h2);
  EXPECT_EQ(a.session->touchHintsRaw(), (Hints{h1, std::nullopt, h2}));
  EXPECT_EQ(a.session->touchHintsForEngine(), (Hints{h1, h2}));

  // Without any hint the engine gets none at all.
  SessionFixture none;
  none.type("ni");
  EXPECT_TRUE(none.session->touchHintsForEngine().empty());
}

TEST(InputSessionEditing, PartialPickAndItsUndoCarryTheTouchHints) {
  const Hint h{"b", 0.5};
  SessionFixture f;
  f.session->input("n");
  f.session->input("i");
  f.session->input("h", h);
  f.session->input("a");
  f.session->input("o");
  f.pick("你");
  EXPECT_EQ(f.session->touchHintsRaw(), (Hints{h, std::nullopt, std::nullopt}));
  f.session->backspace();
  EXPECT_EQ(f.session->touchHintsRaw(),
            (Hints{std::nullopt, std::nullopt, h, std::nullopt, std::nullopt}));
}

TEST(InputSessionEditing, ResetKeepsTheLastCommitAndContext) {
  SessionFixture f;
  f.session->setLeftContext("今天");
  f.session->noteCommittedExternally("好");
  f.type("nihao");
  f.session->reset();
  EXPECT_FALSE(f.session->isComposing());
  EXPECT_TRUE(f.session->candidates().empty());
  EXPECT_EQ(f.session->lastCommitted(), "好");
  EXPECT_EQ(f.session->leftContext(), "今天");
}

TEST(InputSessionLayout, RawValuesRoundTrip) {
  ASSERT_EQ(InputSession::allLayouts().size(), 3u);
  for (const Layout layout : InputSession::allLayouts()) {
    EXPECT_EQ(InputSession::layoutFromRawValue(InputSession::layoutRawValue(layout)), layout);
  }
  EXPECT_EQ(InputSession::layoutRawValue(Layout::pinyin9), "pinyin9");
  EXPECT_EQ(InputSession::layoutFromRawValue("Pinyin26"), std::nullopt);
  EXPECT_EQ(InputSession::layoutFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace torvik
