#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Layout = InputSession::Layout;
using Lock = InputSession::T9Lock;
using Locks = std::vector<InputSession::T9Lock>;
using Texts = std::vector<std::string>;

// The position of the strip entry `text`; fails the test when the strip lacks it.
int64_t stripIndex(const SessionFixture& f, std::string_view text) {
  const auto& strip = f.session->t9Choices();
  const auto it = std::ranges::find(strip, text, &InputSession::T9Choice::text);
  EXPECT_NE(it, strip.end()) << "no strip entry " << text << " for " << f.session->raw();
  return it - strip.begin();
}

// The session fixture switched to the nine-key layout.
struct NineKeyFixture : SessionFixture {
  explicit NineKeyFixture(Data data = {}) : SessionFixture(std::move(data)) {
    session->setLayout(Layout::pinyin9);
  }
};

// ---- Typing-fix hold ---------------------------------------------------------------------------

TEST(InputSessionDeferredStages, TypingFixHoldDemotesACorrectionOnlyInAFastPass) {
  struct Case {
    int64_t mode;
    bool fastPass;
    std::string keys;
    bool correctionFirst;
  };
  const Case cases[] = {
      {0, true, "nihap", true},  {1, false, "nihap", true}, {1, true, "nihap", false},
      {1, true, "nihai", true},  {3, true, "nihap", true},  {3, true, "nihai", false},
      {2, true, "nihai", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.fastPass ? " fast " : " full ") + c.keys);
    SessionFixture f;
    f.engine->tuning().typingFixHold = c.mode;
    f.session->deferNeuralRerank = c.fastPass;
    f.type(c.keys);
    const auto& candidates = f.session->candidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front().comment == "纠错", c.correctionFirst);
    // A held correction stays in the list, behind the first plain word.
    EXPECT_TRUE(
        std::ranges::any_of(candidates, [](const Candidate& x) { return x.comment == "纠错"; }));
  }
}

// ---- Syllable locks ----------------------------------------------------------------------------

TEST(InputSessionNineKey, PickingAStripSyllableLocksItsDigits) {
  struct Case {
    std::string digits;
    std::string syllable;
    std::string raw;
    Locks locks;
  };
  const Case cases[] = {
      {"6442", "ni", "ni'42", {{"ni'", "64"}}},
      {"64", "ni", "ni", {{"ni", "64"}}},
      {"644", "n", "n44", {{"n", "6"}}},
      {"744", "shi", "shi", {{"shi", "744"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits + " " + c.syllable);
    NineKeyFixture f;
    f.type(c.digits);
    f.session->selectT9Choice(stripIndex(f, c.syllable));
    EXPECT_EQ(f.session->raw(), c.raw);
    EXPECT_EQ(f.session->t9Locks(), c.locks);
    EXPECT_FALSE(f.session->candidates().empty());
  }
}

TEST(InputSessionNineKey, StripPicksOutsideTheStripAreIgnored) {
  NineKeyFixture f;
  f.type("6442");
  const auto strip = f.session->t9Choices().size();
  for (const int64_t index : {int64_t{-1}, static_cast<int64_t>(strip)}) {
    f.session->selectT9Choice(index);
    EXPECT_EQ(f.session->raw(), "6442");
    EXPECT_TRUE(f.session->t9Locks().empty());
  }
}

TEST(InputSessionNineKey, BackspaceTurnsLockedLettersBackIntoDigits) {
  NineKeyFixture f;
  f.type("64");
  const Texts before = f.texts();
  f.type("42");
  f.session->selectT9Choice(stripIndex(f, "ni"));
  ASSERT_EQ(f.session->raw(), "ni'42");

  struct Step {
    std::string raw;
    Locks locks;
  };
  const Step steps[] = {{"ni'4", {{"ni'", "64"}}}, {"ni'", {{"ni'", "64"}}}, {"64", {}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.raw);
    ASSERT_TRUE(f.session->backspace());
    EXPECT_EQ(f.session->raw(), step.raw);
    EXPECT_EQ(f.session->t9Locks(), step.locks);
  }
  EXPECT_EQ(f.texts(), before);
}

TEST(InputSessionNineKey, LockWhoseLettersAreGoneIsDropped) {
  NineKeyFixture f;
  f.type("6442");
  f.session->selectT9Choice(stripIndex(f, "ni"));
  ASSERT_EQ(f.session->t9Locks().size(), 1u);
  f.session->setRaw("42");
  f.session->refreshCandidates();
  EXPECT_TRUE(f.session->t9Locks().empty());
}

TEST(InputSessionNineKey, SnapshotFromBeforeALockIsNotRestoredUnderIt) {
  NineKeyFixture f;
  f.type("n44");
  f.session->setRaw("644");
  f.session->refreshCandidates();
  f.session->selectT9Choice(stripIndex(f, "n"));
  ASSERT_EQ(f.session->raw(), "n44");
  ASSERT_TRUE(f.session->backspace());
  EXPECT_EQ(f.session->raw(), "n4");
  EXPECT_EQ(f.session->t9Locks(), (Locks{{"n", "6"}}));
}

TEST(InputSessionNineKey, LockedLettersReachCustomPhrases) {
  NineKeyFixture f;
  f.setCustomPhrases({{"ni", {"尼"}}});
  f.type("64");
  EXPECT_NE(f.texts().front(), "尼");
  f.session->selectT9Choice(stripIndex(f, "ni"));
  ASSERT_EQ(f.session->raw(), "ni");
  EXPECT_EQ(f.texts().front(), "尼");
}

// ---- Preedit and strip order -------------------------------------------------------------------

TEST(InputSessionNineKey, StripLeadsWithTheFirstCandidatesSyllable) {
  SessionFixture::Data data;
  data.entries.push_back({"米", {"mi"}, -1000});
  NineKeyFixture f(std::move(data));
  ASSERT_EQ(f.engine->t9PinyinChoices("64").front().text, "mi");
  ASSERT_EQ(f.engine->queryT9Base("64").candidates.front().text, "米");
  // Memory puts 你 first; the strip and the preedit follow it.
  f.session->t9CarefulMemory = false;
  f.user().recordChoice("64", "你");
  f.type("64");
  ASSERT_EQ(f.texts().front(), "你");
  EXPECT_EQ(f.session->t9Choices().front().text, "ni");
  EXPECT_EQ(f.session->t9Choices().at(1).text, "mi");
  EXPECT_EQ(f.session->result().preedit, "ni");
}

// ---- Fast offer --------------------------------------------------------------------------------

TEST(InputSessionNineKey, FastPassFirstStaysFirstOnlyForTheSameInputAndContext) {
  struct Case {
    std::string name;
    std::function<void(SessionFixture&)> beforeFullPass;
    std::string first;
    bool kept;
  };
  const Case cases[] = {
      {"same input and context", [](SessionFixture&) {}, "是", true},
      {"stabilising switched off", [](SessionFixture& f) { f.session->t9StableFirst = false; },
       "市", false},
      {"a custom phrase on top",
       [](SessionFixture& f) {
         f.setCustomPhrases({{"744", {"事实"}}});
       },
       "事实", false},
      {"the offer blocked meanwhile", [](SessionFixture& f) { f.user().block("是"); }, "市", false},
      {"the WeType nine-key order changed",
       [](SessionFixture& f) { f.engine->tuning().weTypeT9OrderDepth = 3; }, "市", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NineKeyFixture f;
    f.session->deferNeuralRerank = true;
    f.type("744");
    ASSERT_TRUE(f.session->t9FastOffer().has_value());
    EXPECT_EQ(f.session->t9FastOffer()->candidate.text, "是");
    EXPECT_EQ(f.session->t9FastOffer()->raw, "744");

    // Memory that the full pass would otherwise put first.
    f.session->t9CarefulMemory = false;
    f.user().recordChoice("744", "市");
    f.session->deferNeuralRerank = false;
    c.beforeFullPass(f);
    f.session->refreshCandidates();
    EXPECT_EQ(f.texts().front(), c.first);
    EXPECT_EQ(f.session->t9FastOffer().has_value(), c.kept);
  }
}

TEST(InputSessionNineKey, FastOfferIsDroppedUnderAnotherContext) {
  NineKeyFixture f;
  f.session->deferNeuralRerank = true;
  f.type("744");
  ASSERT_TRUE(f.session->t9FastOffer().has_value());
  f.session->deferNeuralRerank = false;
  f.session->setLeftContext("我说");
  f.session->refreshCandidates();
  EXPECT_FALSE(f.session->t9FastOffer().has_value());
}

// ---- Recently used candidates ------------------------------------------------------------------

TEST(InputSessionNineKey, RecentlyUsedCandidatesMoveUpToTheSecondPlace) {
  struct Case {
    std::string name;
    std::vector<std::string> picked;  // a minute apart
    int64_t usedNext;
    int64_t slots;
    Texts head;  // "" stands for the engine's own text at that place
  };
  const Case cases[] = {
      {"one used", {"市"}, 2, 2, {"是", "市", "时"}},
      {"newest first", {"使", "市"}, 2, 2, {"是", "市", "使"}},
      {"one slot", {"使", "市"}, 2, 1, {"是", "市", "时"}},
      {"switched off", {"市"}, 0, 2, {"是", "时", "事"}},
      {"the first never moves", {"是"}, 2, 2, {"是", "时", "事"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NineKeyFixture f;
    ASSERT_EQ(f.engine->queryT9Base("744").candidates.front().text, "是");
    f.session->t9UsedNext = c.usedNext;
    f.session->t9UsedNextSlots = c.slots;
    for (const auto& text : c.picked) {
      f.user().recordChoice("744", text);
      f.clock->advance(60);
    }
    f.type("744");
    Texts head = f.texts();
    head.resize(std::min(head.size(), c.head.size()));
    EXPECT_EQ(head, c.head);
  }
}

}  // namespace
}  // namespace torvik
