#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/InputSession/InputSession.h"
#include "IMECore/InputSession/Tests/SessionFixture.h"

namespace torvik {
namespace {

using test::SessionFixture;
using Choice = InputSession::MemoryChoice;
using Choices = std::vector<Choice>;
using Texts = std::vector<std::string>;

TEST(InputSessionSelection, IndexOutsideTheCandidatesChangesNothing) {
  SessionFixture f;
  f.type("nihao");
  const size_t count = f.session->candidates().size();
  EXPECT_EQ(f.session->select(-1), std::nullopt);
  EXPECT_EQ(f.session->select(static_cast<int64_t>(count)), std::nullopt);
  EXPECT_EQ(f.session->raw(), "nihao");
  EXPECT_TRUE(f.session->picks().empty());
  EXPECT_EQ(f.session->firstOffer(), std::nullopt);
  for (const auto& [name, amount] : f.analytics->singles) {
    EXPECT_FALSE(name.starts_with("type.pick")) << name;
  }
}

TEST(InputSessionSelection, PickPositionsAreCountedUpToFiveThenTogether) {
  struct Case {
    int64_t index;
    const char* counter;
  };
  const Case cases[] = {
      {0, "type.pick.1"},  {1, "type.pick.2"},  {4, "type.pick.5"},
      {5, "type.pick.6p"}, {6, "type.pick.6p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SessionFixture f;
    f.type("shi");
    ASSERT_GT(f.session->candidates().size(), 6u);
    EXPECT_TRUE(f.session->select(c.index).has_value());
    EXPECT_EQ(f.analytics->single(c.counter), 1);
  }
}

TEST(InputSessionSelection, PassingOverTheRememberedFirstCandidateWeakensIt) {
  struct Case {
    const char* name;
    std::optional<std::string> remembered;
    const char* picked;
    std::optional<Choice> weaken;
  };
  const Case cases[] = {
      {"remembered first, another picked", "世界", "时", Choice{"shijie", "世界"}},
      {"nothing remembered", std::nullopt, "时", std::nullopt},
      {"another text remembered", "是", "时", std::nullopt},
      {"remembered first picked", "世界", "世界", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    if (c.remembered) f.user().recordChoice("shijie", *c.remembered);
    f.type("shi'jie");
    ASSERT_EQ(f.texts().front(), "世界");
    f.pick(c.picked);
    EXPECT_EQ(f.session->weakenOnCommit(), c.weaken);
    if (f.session->isComposing()) f.pick("界");
    ASSERT_EQ(f.session->pendingCommits().size(), 1u);
    EXPECT_EQ(f.session->pendingCommits()[0].weaken, c.weaken);
    EXPECT_EQ(f.session->weakenOnCommit(), std::nullopt);
  }
}

TEST(InputSessionSelection, PartialPicksThenAFullPickCommitTheJoinedTexts) {
  SessionFixture f;
  f.type("nihao'shijie");
  EXPECT_EQ(f.pick("你好"), std::nullopt);
  EXPECT_EQ(f.session->raw(), "shijie");
  EXPECT_EQ(f.session->composingDisplay(), "你好shi'jie");
  EXPECT_EQ(f.pick("世界"), "你好世界");
  EXPECT_EQ(f.session->lastCommitted(), "你好世界");
  EXPECT_FALSE(f.session->isComposing());
  EXPECT_TRUE(f.session->candidates().empty());

  ASSERT_EQ(f.session->pendingCommits().size(), 1u);
  const auto& commit = f.session->pendingCommits()[0];
  EXPECT_EQ(commit.text, "你好世界");
  ASSERT_EQ(commit.picks.size(), 2u);
  EXPECT_EQ(commit.picks[0].rawConsumed, "nihao'");
  EXPECT_EQ(commit.picks[1].rawConsumed, "shijie");
  EXPECT_TRUE(commit.learnPicks);
  EXPECT_EQ(commit.choices, (Choices{{"nihaoshijie", "你好世界"},
                                     {"nihao", "你好"},
                                     {"shijie", "世界"},
                                     {"nhsj", "你好世界"}}));
  EXPECT_EQ(commit.follow, std::nullopt);
  EXPECT_EQ(commit.at, f.clock->now());
  EXPECT_EQ(f.session->chain(),
            (std::vector<InputSession::ChainItem>{{"你好世界", {"ni", "hao", "shi", "jie"}}}));
}

TEST(InputSessionSelection, WholeCommitsStageTheirChoices) {
  struct Case {
    const char* keys;
    const char* text;
    Choices choices;
    bool learnPicks;
    bool learnAcceptedSentence = false;
  };
  const Case cases[] = {
      // A sentence accepted as offered is remembered, and under its initials, but not learned
      // word by word unless asked.
      {"nihaoshijie", "你好世界", {{"nihaoshijie", "你好世界"}, {"nhsj", "你好世界"}}, false},
      {"nihaoshijie", "你好世界", {{"nihaoshijie", "你好世界"}, {"nhsj", "你好世界"}}, true, true},
      // Typed as initials: the initials entry would repeat the whole-commit one.
      {"nhsj", "你好世界", {{"nhsj", "你好世界"}}, false},
      // Three characters are too short for an initials entry.
      {"nihaoma", "你好吗", {{"nihaoma", "你好吗"}}, false},
      {"zhongguo", "中国", {{"zhongguo", "中国"}}, true},
      // A correction of letters that are whole syllables is no evidence for those letters.
      {"bihao", "你好", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SessionFixture f;
    f.session->learnAcceptedSentence = c.learnAcceptedSentence;
    f.type(c.keys);
    ASSERT_EQ(f.indexOf(c.text), 0);
    EXPECT_EQ(f.session->select(0), c.text);
    ASSERT_EQ(f.session->pendingCommits().size(), 1u);
    EXPECT_EQ(f.session->pendingCommits()[0].choices, c.choices);
    EXPECT_EQ(f.session->pendingCommits()[0].learnPicks, c.learnPicks);
  }
}

TEST(InputSessionSelection, DoublePinyinChoicesAreKeyedByTheTypedKeys) {
  SessionFixture f;
  f.session->setShuangpin(ShuangpinScheme::sogou);
  // Memory puts 你好 first for these keys, yet double-pinyin picks never weaken a choice.
  f.user().recordChoice("nihk", "你好");
  f.type("nihk");
  EXPECT_EQ(f.pick("你"), std::nullopt);
  EXPECT_EQ(f.session->weakenOnCommit(), std::nullopt);
  EXPECT_EQ(f.pick("好"), "你好");
  ASSERT_EQ(f.session->pendingCommits().size(), 1u);
  EXPECT_EQ(f.session->pendingCommits()[0].choices,
            (Choices{{"nihk", "你好"}, {"ni", "你"}, {"hk", "好"}}));
}

TEST(InputSessionSelection, ACommitFollowsTheLearnablePreviousCommit) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  f.commit("shijie", {"世界"});
  ASSERT_EQ(f.session->pendingCommits().size(), 2u);
  EXPECT_EQ(f.session->pendingCommits()[1].follow, (InputSession::FollowPair{"你好", "世界"}));

  // Raw letters are no previous word.
  f.type("xyz");
  f.session->commitRaw();
  f.commit("zhongguo", {"中国"});
  EXPECT_EQ(f.session->pendingCommits().back().follow, std::nullopt);
}

TEST(InputSessionSelection, APickThatCannotBeLearnedAppliesEverythingPendingAndEndsTheChain) {
  SessionFixture f(SessionFixture::Data{.emojiText = "你好\t👋\n"});
  f.commit("shijie", {"世界"});
  ASSERT_EQ(f.session->pendingCommits().size(), 1u);
  ASSERT_EQ(f.user().count(), 0);

  EXPECT_EQ(f.commit("nihao", {"👋"}), "👋");
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_TRUE(f.session->chain().empty());
  EXPECT_EQ(f.session->lastCommitted(), "👋");
  EXPECT_EQ(f.user().usage("世界", "shi jie"), 1);
  EXPECT_EQ(f.user().preferredChoice("shijie"), "世界");
  EXPECT_EQ(f.user().preferredChoice("nihao"), "👋");
  // The emoji follows nothing and teaches no words.
  EXPECT_TRUE(f.user().followers("世界").empty());
}

TEST(InputSessionSelection, TheChainKeepsTheSixLatestLearnableCommits) {
  SessionFixture f;
  const char* commits[][2] = {{"ni", "你"},    {"hao", "好"}, {"shi", "是"}, {"jie", "界"},
                              {"zhong", "中"}, {"guo", "国"}, {"ma", "吗"}};
  for (const auto& [keys, text] : commits) f.commit(keys, {text});
  Texts chain;
  for (const auto& item : f.session->chain()) chain.push_back(item.text);
  EXPECT_EQ(chain, (Texts{"好", "是", "界", "中", "国", "吗"}));
  EXPECT_EQ(f.session->pendingCommits().size(), 7u);
}

TEST(InputSessionSelection, CommitFirstPicksTheFirstCandidate) {
  SessionFixture f;
  EXPECT_EQ(f.session->commitFirst(), std::nullopt);
  f.type("zhongguo");
  EXPECT_EQ(f.session->commitFirst(), "中国");
  EXPECT_EQ(f.session->lastCommitted(), "中国");
  EXPECT_EQ(f.session->pendingCommits().size(), 1u);
}

TEST(InputSessionSelection, CommittedContextIsKeptOnlyWhileThereIsAChain) {
  SessionFixture f;
  f.session->noteCommittedContext("你好");
  EXPECT_EQ(f.session->committedContext(), std::nullopt);
  f.commit("nihao", {"你好"});
  f.session->noteCommittedContext("早上你好");
  EXPECT_EQ(f.session->committedContext(), "早上你好");
  // The next commit clears what the client held before it.
  f.commit("shijie", {"世界"});
  EXPECT_EQ(f.session->committedContext(), std::nullopt);
}

TEST(InputSessionSelection, AssociationsFollowTheLastCommit) {
  SessionFixture f;
  f.session->stageFollow("你好", "世界");
  f.session->confirmPendingLearning(false);
  f.session->noteCommittedExternally("你好");
  const auto suggestions = f.session->associations();
  ASSERT_FALSE(suggestions.empty());
  EXPECT_EQ(suggestions.front().text, "世界");
  EXPECT_EQ(suggestions.front().kind, Candidate::Kind::association);
}

}  // namespace
}  // namespace torvik
