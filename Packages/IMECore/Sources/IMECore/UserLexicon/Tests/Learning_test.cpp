#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "IMECore/UserLexicon/Tests/UserLexiconTestPeer.h"
#include "IMECore/UserLexicon/UserLexicon.h"

namespace torvik {
namespace {

using Item = UserLexicon::Item;
using Choice = UserLexicon::Choice;
using Peer = UserLexiconTestPeer;
using Words = std::vector<std::string>;

constexpr double kNow = 1'700'000'000;
constexpr double kDay = 86400;

// A lexicon without a file whose clock the test moves.
struct Fixture {
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kNow);
  UserLexicon lexicon{std::nullopt, UserLexicon::Options{.clock = clock}};
};

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

Words syllables(std::string_view syllable, int times) {
  return Words(times, std::string(syllable));
}

TEST(UserLexiconLearning, RejectedWordsChangeNothing) {
  struct Case {
    const char* name;
    std::string word;
    Words syllables;
    bool frozen = false;
  };
  const Case cases[] = {
      {"more syllables than characters", "你好", {"ni", "hao", "a"}},
      {"fewer syllables than characters", "你好", {"nihao"}},
      {"seventeen syllables", repeated("啊", 17), syllables("a", 17)},
      {"empty word", "", {}},
      {"invalid UTF-8", "\xe4\xbd", {"ni"}},
      {"frozen", "你好", {"ni", "hao"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.lexicon.setFrozen(c.frozen);
    f.lexicon.learn(c.word, c.syllables);
    f.lexicon.learnHomophone(c.word, c.syllables);
    EXPECT_EQ(f.lexicon.count(), 0);
    EXPECT_FALSE(f.lexicon.dirty());
  }
}

TEST(UserLexiconLearning, NewWordThenKnownWord) {
  Fixture f;
  f.lexicon.learn("你好", Words{"ni", "hao"});
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.items().get("你好|ni hao")->c, 1);
  ASSERT_EQ(f.lexicon.lookupCode("nihao").size(), 1u);
  EXPECT_EQ(f.lexicon.lookupCode("nihao")[0], (Item{"你好", "ni hao", 1, kNow, false}));

  f.lexicon.setDirty(false);
  f.clock->advance(60);
  f.lexicon.learn("你好", Words{"ni", "hao"});
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.count(), 1);
  EXPECT_EQ(f.lexicon.lookupT9("64426"),
            (std::vector<Item>{{"你好", "ni hao", 2, kNow + 60, false}}));

  // A prefix list built before learning sees the new word; sixteen syllables are allowed.
  EXPECT_FALSE(f.lexicon.hasCodePrefix("aaa"));
  f.lexicon.learn(repeated("啊", 16), syllables("a", 16));
  EXPECT_TRUE(f.lexicon.hasCodePrefix("aaa"));
  EXPECT_EQ(f.lexicon.count(), 2);
}

TEST(UserLexiconLearning, TentativeMarkOfHomophones) {
  struct Step {
    bool homophone;
    int64_t count;
    bool tentative;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"homophone twice", {{true, 1, true}, {true, 2, false}}},
      {"learn confirms a homophone", {{true, 1, true}, {false, 2, false}}},
      {"homophone after learn", {{false, 1, false}, {true, 2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& step : c.steps) {
      if (step.homophone) {
        f.lexicon.learnHomophone("是", Words{"shi"});
      } else {
        f.lexicon.learn("是", Words{"shi"});
      }
      const Item* stored = f.lexicon.items().get("是|shi");
      ASSERT_NE(stored, nullptr);
      EXPECT_EQ(stored->c, step.count);
      EXPECT_EQ(stored->tentative, std::optional<bool>(step.tentative));
      EXPECT_EQ(f.lexicon.isTentative("是", Words{"shi"}), step.tentative);
    }
  }
}

TEST(UserLexiconLearning, CountsStopAtTheLargestInteger) {
  Fixture f;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  Peer::insert(f.lexicon, Item{"你", "ni", kMax, kNow, false});
  f.lexicon.learn("你", Words{"ni"});
  EXPECT_EQ(f.lexicon.usage("你", "ni"), kMax);
  Peer::setBigram(f.lexicon, "我", "们", kMax);
  f.lexicon.learnBigram("我", "们");
  EXPECT_EQ(f.lexicon.followers("我")[0].count, kMax);
}

TEST(UserLexiconLearning, BigramArgumentsOutsideTheLimitsAreIgnored) {
  struct Case {
    const char* name;
    std::string first;
    std::string next;
    bool frozen = false;
  };
  const Case cases[] = {
      {"empty first", "", "好"},
      {"empty next", "你", ""},
      {"nine characters", repeated("你", 9), "好"},
      {"nine characters next", "你", repeated("好", 9)},
      {"invalid UTF-8", "\xff", "好"},
      {"frozen", "你", "好", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.lexicon.setFrozen(c.frozen);
    f.lexicon.learnBigram(c.first, c.next);
    EXPECT_TRUE(f.lexicon.bigrams().empty());
    EXPECT_FALSE(f.lexicon.dirty());
  }
  Fixture f;
  f.lexicon.learnBigram(repeated("你", 8), repeated("好", 8));
  f.lexicon.learnBigram("你", "好");
  f.lexicon.learnBigram("你", "好");
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.followers("你"), (std::vector<UserLexicon::Follower>{{"好", 2}}));
  EXPECT_EQ(f.lexicon.bigrams().size(), 2u);
}

TEST(UserLexiconLearning, FortyFirstFollowerDropsTheFirstLeastCountedOther) {
  Fixture f;
  // Forty followers counted twice, except f7 and f3 counted once; f3 comes last in table order.
  for (int i = 0; i < 40; ++i) {
    if (i != 3) Peer::setBigram(f.lexicon, "前", "f" + std::to_string(i), i == 7 ? 1 : 2);
  }
  Peer::setBigram(f.lexicon, "前", "f3", 1);

  f.lexicon.learnBigram("前", "new");  // count 1, the lowest, yet it stays
  const auto* followers = f.lexicon.bigrams().get("前");
  EXPECT_EQ(followers->size(), 40u);
  EXPECT_TRUE(followers->contains("new"));
  EXPECT_FALSE(followers->contains("f7"));
  EXPECT_TRUE(followers->contains("f3"));
}

TEST(UserLexiconLearning, PruningKeepsTheNewFirstWordAndTheStrongest) {
  Fixture f;
  // 5000 first words: w0 … w4999 with totals 2 (w0..w2499 counted once twice over) and 1.
  for (int i = 0; i < 5000; ++i) {
    const std::string first = "w" + std::to_string(i);
    Peer::setBigram(f.lexicon, first, "a", 1);
    if (i % 2 == 0) Peer::setBigram(f.lexicon, first, "b", 1);
  }
  f.lexicon.learnBigram("新", "词");  // total 1, yet kept
  EXPECT_EQ(f.lexicon.bigrams().size(), 4500u);
  EXPECT_TRUE(f.lexicon.bigrams().contains("新"));
  // 501 go: all of them among the odd (total 1), the first 501 of those in table order.
  EXPECT_FALSE(f.lexicon.bigrams().contains("w1"));
  EXPECT_FALSE(f.lexicon.bigrams().contains("w1001"));
  EXPECT_TRUE(f.lexicon.bigrams().contains("w1003"));
  for (int i = 0; i < 5000; i += 2) {
    ASSERT_TRUE(f.lexicon.bigrams().contains("w" + std::to_string(i))) << i;
  }
}

TEST(UserLexiconLearning, RecordingChoices) {
  Fixture f;
  f.lexicon.recordChoice(repeated("a", 41), "啊");
  f.lexicon.recordChoice(repeated("中", 41), "中");
  f.lexicon.recordChoice("", "啊");
  f.lexicon.recordChoice("a", "");
  EXPECT_TRUE(f.lexicon.choices().empty());
  EXPECT_FALSE(f.lexicon.dirty());

  const std::string key40 = repeated("a", 40);
  f.lexicon.recordChoice(key40, "啊");
  f.lexicon.recordChoice("nihao", "你好");
  f.clock->advance(5);
  f.lexicon.recordChoice("nihao", "拟好");
  f.clock->advance(5);
  f.lexicon.recordChoice("nihao", "你好");
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.choices().get(key40)->size(), 1u);
  EXPECT_EQ(*f.lexicon.choices().get("nihao"),
            (std::vector<Choice>{{"你好", 2, kNow + 10}, {"拟好", 1, kNow + 5}}));

  f.lexicon.setDirty(false);
  f.lexicon.setFrozen(true);
  f.lexicon.recordChoice("nihao", "你好");
  EXPECT_EQ(f.lexicon.choices().get("nihao")->front().c, 2);
  EXPECT_FALSE(f.lexicon.dirty());
}

TEST(UserLexiconLearning, TheThirtyThousandFirstKeyTrimsTheOldestKeys) {
  Fixture f;
  // Keys k0 … k29999 last used at kNow + i; k5 also holds an older second choice, k9 none.
  for (int i = 0; i < 30000; ++i) {
    std::vector<Choice> list{{"x", 1, kNow + i}};
    if (i == 5) list.push_back({"y", 1, kNow - 100});
    if (i == 9) list.clear();
    Peer::setChoices(f.lexicon, "k" + std::to_string(i), std::move(list));
  }
  f.clock->setNow(kNow + 50000);
  f.lexicon.recordChoice("new", "新");
  EXPECT_EQ(f.lexicon.choices().size(), 27001u);
  EXPECT_TRUE(f.lexicon.choices().contains("new"));
  // k9 (time 0) goes first, then k0 … k2999 but k9; k3000 is the oldest kept.
  EXPECT_FALSE(f.lexicon.choices().contains("k9"));
  EXPECT_FALSE(f.lexicon.choices().contains("k5"));
  EXPECT_FALSE(f.lexicon.choices().contains("k2999"));
  EXPECT_TRUE(f.lexicon.choices().contains("k3000"));
}

TEST(UserLexiconLearning, WeakeningHalvesOrDrops) {
  struct Case {
    const char* name;
    std::vector<Choice> list;
    const char* text;
    bool frozen;
    std::optional<std::vector<Choice>> after;  // none: the key is gone
    bool dirty;
  };
  const Case cases[] = {
      {"three to one", {{"好", 3, kNow}}, "好", false, std::vector<Choice>{{"好", 1, kNow}}, true},
      {"two to one", {{"好", 2, kNow}}, "好", false, std::vector<Choice>{{"好", 1, kNow}}, true},
      {"one goes with its key", {{"好", 1, kNow}}, "好", false, std::nullopt, true},
      {"one goes, the key stays",
       {{"号", 4, kNow}, {"好", 1, kNow}},
       "好",
       false,
       std::vector<Choice>{{"号", 4, kNow}},
       true},
      {"no such text", {{"号", 4, kNow}}, "好", false, std::vector<Choice>{{"号", 4, kNow}}, false},
      {"frozen", {{"好", 3, kNow}}, "好", true, std::vector<Choice>{{"好", 3, kNow}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Peer::setChoices(f.lexicon, "hao", c.list);
    f.lexicon.setFrozen(c.frozen);
    f.lexicon.weakenChoice("hao", c.text);
    f.lexicon.weakenChoice("absent", c.text);
    const auto* list = f.lexicon.choices().get("hao");
    EXPECT_EQ(list ? std::optional(*list) : std::nullopt, c.after);
    EXPECT_EQ(f.lexicon.dirty(), c.dirty);
  }
}

TEST(UserLexiconLearning, ForgettingChoices) {
  Fixture f;
  Peer::setChoices(f.lexicon, "hao", {{"好", 3, kNow}, {"号", 1, kNow}, {"好", 1, kNow}});
  Peer::setChoices(f.lexicon, "h", {{"好", 1, kNow}});
  Peer::setChoices(f.lexicon, "ni", {{"你", 1, kNow}});

  f.lexicon.forgetChoice("absent", "好");
  EXPECT_FALSE(f.lexicon.dirty());
  f.lexicon.forgetChoice("ni", "好");  // the key exists: dirty although nothing matched
  EXPECT_TRUE(f.lexicon.dirty());

  f.lexicon.setDirty(false);
  f.lexicon.setFrozen(true);
  f.lexicon.forgetChoices("好");
  EXPECT_FALSE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.choices().size(), 3u);
  f.lexicon.forgetChoice("hao", "好");  // not stopped by frozen; removes every match
  EXPECT_EQ(*f.lexicon.choices().get("hao"), (std::vector<Choice>{{"号", 1, kNow}}));

  f.lexicon.setFrozen(false);
  f.lexicon.forgetChoices("好");
  EXPECT_FALSE(f.lexicon.choices().contains("h"));
  EXPECT_EQ(f.lexicon.choices().size(), 2u);
  f.lexicon.forgetChoices("号");
  f.lexicon.forgetChoices("你");
  EXPECT_TRUE(f.lexicon.choices().empty());
  f.lexicon.setDirty(false);
  f.lexicon.forgetChoices("你");  // no keys at all
  EXPECT_FALSE(f.lexicon.dirty());
}

TEST(UserLexiconLearning, PreferredChoice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Choice> list;
    Words blocked;
    std::optional<std::string> preferred;
  };
  const Case cases[] = {
      {"empty list", {}, {}, std::nullopt},
      {"picked once 15 days ago", {{"好", 1, kNow - 15 * kDay}}, {}, std::nullopt},
      {"picked once 13 days ago", {{"好", 1, kNow - 13 * kDay}}, {}, "好"},
      {"picked twice long ago", {{"好", 2, kNow - 400 * kDay}}, {}, "好"},
      {"blocked best, no fallback", {{"好", 5, kNow}, {"号", 4, kNow}}, {"好"}, std::nullopt},
      {"equal scores: first recorded", {{"号", 3, kNow}, {"好", 3, kNow}}, {}, "号"},
      {"count beats recency", {{"号", 2, kNow}, {"好", 5, kNow - 30 * kDay}}, {}, "好"},
      {"recency breaks equal counts", {{"号", 2, kNow - kDay}, {"好", 2, kNow}}, {}, "好"},
      // A time far in the future counts as now, not as a score beyond every count.
      {"future time is age zero", {{"号", 1, kNow + 1e9}, {"好", 5, kNow}}, {}, "好"},
      {"unknown time is stale", {{"号", 1, nan}}, {}, std::nullopt},
      {"count capped at twenty", {{"号", 50, kNow - 10 * kDay}, {"好", 20, kNow}}, {}, "好"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Peer::setChoices(f.lexicon, "hao", c.list);
    for (const auto& word : c.blocked) f.lexicon.block(word);
    EXPECT_EQ(f.lexicon.preferredChoice("hao"), c.preferred);
    EXPECT_EQ(f.lexicon.preferredChoice("absent"), std::nullopt);
  }
}

TEST(UserLexiconLearning, RecencyScore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int64_t count;
    double lastUsed;
    double score;
  };
  const Case cases[] = {
      {"just now", 1, kNow, 4},
      {"a week ago", 2, kNow - 7 * kDay, 2 + 3 * std::exp(-1.0)},
      {"in the future", 3, kNow + 30 * kDay, 6},
      {"count cap", 100, kNow - 1e9, 20},
      {"unknown time", 4, nan, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(UserLexicon::recencyScore(c.count, c.lastUsed, kNow), c.score);
  }
}

TEST(UserLexiconLearning, RemovingBlockingAndEmptying) {
  Fixture f;
  f.lexicon.learn("行", Words{"xing"});
  f.lexicon.learn("行", Words{"hang"});
  f.lexicon.learn("行人", Words{"xing", "ren"});
  f.lexicon.learnBigram("行", "人");
  f.lexicon.recordChoice("xing", "行");
  f.lexicon.setDirty(false);

  f.lexicon.remove("行");
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.count(), 1);
  EXPECT_TRUE(f.lexicon.lookupCode("xing").empty());
  EXPECT_EQ(f.lexicon.lookupAbbr("xr").size(), 1u);
  EXPECT_EQ(f.lexicon.followers("行").size(), 1u);  // follow-ups and choices stay
  EXPECT_EQ(f.lexicon.preferredChoice("xing"), "行");

  f.lexicon.block("行人");
  EXPECT_EQ(f.lexicon.count(), 0);
  EXPECT_TRUE(f.lexicon.blocked().contains("行人"));
  f.lexicon.block("行");
  EXPECT_EQ(f.lexicon.preferredChoice("xing"), std::nullopt);
  f.lexicon.setDirty(false);
  f.lexicon.unblock("行");
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.preferredChoice("xing"), "行");
  // A blocked word can still be learned again; blocking only filters what is offered.
  f.lexicon.learn("行人", Words{"xing", "ren"});
  EXPECT_EQ(f.lexicon.count(), 1);

  f.lexicon.setAppliedPendingRevision("R1");
  EXPECT_TRUE(f.lexicon.hasCodePrefix("xing"));  // builds a sorted list
  f.lexicon.setDirty(false);
  f.lexicon.removeAll();
  EXPECT_TRUE(f.lexicon.dirty());
  EXPECT_EQ(f.lexicon.count(), 0);
  EXPECT_FALSE(f.lexicon.hasCodePrefix("xing"));
  EXPECT_TRUE(f.lexicon.lookupAbbr("xr").empty());
  EXPECT_TRUE(f.lexicon.bigrams().empty());
  EXPECT_TRUE(f.lexicon.choices().empty());
  EXPECT_TRUE(f.lexicon.blocked().empty());
  EXPECT_EQ(f.lexicon.appliedPendingRevision(), "R1");
  f.lexicon.learn("你", Words{"ni"});
  EXPECT_TRUE(f.lexicon.hasCodePrefix("n"));
}

}  // namespace
}  // namespace torvik
