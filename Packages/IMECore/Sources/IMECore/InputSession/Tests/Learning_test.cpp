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
using ChainItem = InputSession::ChainItem;

Texts chainTexts(const InputSession& session) {
  Texts out;
  for (const auto& item : session.chain()) out.push_back(item.text);
  return out;
}

TEST(InputSessionLearning, CommitsMatureTogetherThreeSecondsAfterTheLast) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  EXPECT_EQ(f.session->nextPendingLearningDelay(), 3.0);
  f.loop.advanceBy(1);
  f.commit("shijie", {"世界"});
  f.loop.advanceBy(1);
  f.commit("zhongguo", {"中国"});
  EXPECT_EQ(f.session->nextPendingLearningDelay(), 3.0);

  f.loop.advanceBy(2.9);
  EXPECT_EQ(f.session->pendingCommits().size(), 3u);
  EXPECT_EQ(f.user().count(), 0);

  f.loop.advanceBy(0.1);
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.session->nextPendingLearningDelay(), std::nullopt);
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  EXPECT_EQ(f.user().usage("世界", "shi jie"), 1);
  EXPECT_EQ(f.user().usage("中国", "zhong guo"), 1);
  EXPECT_EQ(f.user().preferredChoice("shijie"), "世界");
  // The follow pairs between the commits, and the chain's phrases.
  EXPECT_EQ(f.user().followers("你好").at(0).text, "世界");
  EXPECT_EQ(f.user().usage("你好世界", "ni hao shi jie"), 1);
  EXPECT_EQ(f.user().usage("世界中国", "shi jie zhong guo"), 1);
  EXPECT_TRUE(f.session->chain().empty());
  EXPECT_EQ(f.session->takeNewlyLearnedWords(), (Texts{"你好世界中国", "你好世界", "世界中国"}));
}

TEST(InputSessionLearning, ASingleCommitIsLearnedButStaysInTheChainForTheNext) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  f.loop.advanceBy(3);
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  EXPECT_EQ(chainTexts(*f.session), (Texts{"你好"}));
  EXPECT_EQ(f.session->nextPendingLearningDelay(), std::nullopt);

  f.commit("shijie", {"世界"});
  f.loop.advanceBy(3);
  EXPECT_EQ(f.user().usage("你好世界", "ni hao shi jie"), 1);
  EXPECT_TRUE(f.session->chain().empty());
}

TEST(InputSessionLearning, BackspaceRightAfterACommitWithdrawsIt) {
  SessionFixture f;
  f.commit("shijie", {"世界"});
  f.commit("nihao", {"你好"});
  ASSERT_EQ(f.session->pendingCommits().size(), 2u);

  EXPECT_TRUE(f.session->backspaceCommitted("今天世界你好", std::nullopt));
  EXPECT_EQ(f.session->pendingCommits().size(), 1u);
  EXPECT_EQ(f.session->chain(), (std::vector<ChainItem>{{"世界", {"shi", "jie"}}, {"你", {"ni"}}}));
  EXPECT_EQ(f.session->lastCommitted(), "你");
  EXPECT_EQ(f.session->committedContext(), "今天世界你");

  // The second Backspace takes 你 off the chain; the commit before it stays staged.
  EXPECT_TRUE(f.session->backspaceCommitted("今天世界你", ""));
  EXPECT_EQ(chainTexts(*f.session), (Texts{"世界"}));
  EXPECT_EQ(f.session->lastCommitted(), "世界");
  EXPECT_EQ(f.session->pendingCommits().size(), 1u);
  EXPECT_EQ(f.session->committedContext(), "今天世界");

  f.loop.advanceBy(3);
  EXPECT_EQ(f.user().usage("世界", "shi jie"), 1);
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 0);
  EXPECT_EQ(f.user().preferredChoice("nihao"), std::nullopt);
}

// The client text comes as a window of 30 units before the caret: deep in a document it starts
// one character earlier after the first Backspace has deleted one.
TEST(InputSessionLearning, ASecondBackspaceKnowsTheClientTextThroughAWindowThatSlidBack) {
  std::string filler;
  for (int i = 0; i < 26; ++i) filler += "文";
  struct Case {
    const char* name;
    std::string first;   // client text at the first Backspace, as noted after the commit
    std::string second;  // client text at the second
    bool withdraws;
  };
  const Case cases[] = {
      {"window slid back by the deleted character", filler + "世界你好", "字" + filler + "世界你",
       true},
      {"whole text near the start", "世界你好", "世界你", true},
      {"caret further into the text", "世界你好", "今天世界你", false},
      {"window longer than before", filler + "世界你好", "字字" + filler + "世界你", false},
      {"other text before the caret", filler + "世界你好", "字" + filler.substr(3) + "天世界你",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.commit("shijie", {"世界"});
    f.commit("nihao", {"你好"});
    f.session->noteCommittedContext(c.first);
    ASSERT_TRUE(f.session->backspaceCommitted(c.first, std::nullopt));
    EXPECT_EQ(f.session->backspaceCommitted(c.second, std::nullopt), c.withdraws);
    EXPECT_EQ(chainTexts(*f.session), c.withdraws ? Texts{"世界"} : Texts{});
    f.loop.advanceBy(3);
    EXPECT_EQ(f.user().usage("世界", "shi jie"), 1);
    EXPECT_EQ(f.user().usage("世界你", "shi jie ni"), c.withdraws ? 0 : 1);
  }
}

// With Traditional output the field holds 妳好 for the committed 你好 (a stand-in conversion);
// a Backspace must still know the commit, and after a switch back to Simplified the plain form.
TEST(InputSessionLearning, BackspaceKnowsACommitInTheFormTheClientGotIt) {
  struct Case {
    const char* name;
    const char* context;
    bool withdraws;
  };
  const Case cases[] = {
      {"inserted form", "今天妳好", true},
      {"as committed", "今天你好", true},
      {"neither", "今天您好", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture::Data data;
    data.insertedForm = [](std::string_view text) {
      return text == "你好" ? std::string("妳好") : std::string(text);
    };
    SessionFixture f(std::move(data));
    f.commit("nihao", {"你好"});
    EXPECT_EQ(f.session->backspaceCommitted(c.context, std::nullopt), c.withdraws);
    f.loop.advanceBy(3);
    EXPECT_EQ(f.user().usage("你好", "ni hao"), c.withdraws ? 0 : 1);
  }
}

TEST(InputSessionLearning, WithdrawalPostponesMaturity) {
  SessionFixture f;
  f.commit("shijie", {"世界"});
  f.commit("nihao", {"你好"});
  f.loop.advanceBy(2);
  ASSERT_TRUE(f.session->backspaceCommitted("世界你好", std::nullopt));
  EXPECT_EQ(f.session->nextPendingLearningDelay(), 3.0);
  f.loop.advanceBy(2);
  EXPECT_EQ(f.session->pendingCommits().size(), 1u);
  f.loop.advanceBy(1);
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.user().usage("世界你", "shi jie ni"), 1);
}

TEST(InputSessionLearning, BackspaceThatIsNoWithdrawalAppliesEverything) {
  struct Case {
    const char* name;
    std::optional<std::string> context;
    std::optional<std::string> selected;
    std::optional<std::string> noted;  // noteCommittedContext after the commit
  };
  const Case cases[] = {
      {"text selected", "今天你好", "好", std::nullopt},
      {"client text unknown", std::nullopt, std::nullopt, std::nullopt},
      {"client text does not end with the commit", "你好吗", std::nullopt, std::nullopt},
      {"client text differs from the one noted", "我们你好", std::nullopt, "今天你好"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    f.commit("nihao", {"你好"});
    if (c.noted) f.session->noteCommittedContext(c.noted);
    const auto view = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    EXPECT_FALSE(f.session->backspaceCommitted(view(c.context), view(c.selected)));
    EXPECT_TRUE(f.session->pendingCommits().empty());
    EXPECT_TRUE(f.session->chain().empty());
    EXPECT_EQ(f.session->lastCommitted(), "你好");
    EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
  }
}

TEST(InputSessionLearning, BackspaceAfterAStagedFollowDropsIt) {
  SessionFixture f;
  f.session->stageFollow("今天", "下午");
  EXPECT_FALSE(f.session->backspaceCommitted("今天下午", std::nullopt));
  EXPECT_TRUE(f.session->pendingFollows().empty());
  EXPECT_TRUE(f.user().followers("今天").empty());
}

TEST(InputSessionLearning, FollowPairsCountTheFourCharactersOnEitherSide) {
  SessionFixture f;
  f.session->stageFollow("今天我们去", "下午三点开会");
  EXPECT_EQ(f.session->nextPendingLearningDelay(), 3.0);
  f.loop.advanceBy(3);
  EXPECT_TRUE(f.session->pendingFollows().empty());
  ASSERT_EQ(f.user().followers("天我们去").size(), 1u);
  EXPECT_EQ(f.user().followers("天我们去")[0].text, "下午三点");
}

TEST(InputSessionLearning, EndingTheChainAppliesOrDropsWhatIsPending) {
  for (const bool learn : {true, false}) {
    SCOPED_TRACE(learn);
    SessionFixture f;
    f.commit("nihao", {"你好"});
    f.commit("shijie", {"世界"});
    f.session->stageFollow("世界", "中国");
    f.session->endChain(learn);
    EXPECT_TRUE(f.session->pendingCommits().empty());
    EXPECT_TRUE(f.session->pendingFollows().empty());
    EXPECT_TRUE(f.session->chain().empty());
    EXPECT_EQ(f.session->nextPendingLearningDelay(), std::nullopt);
    EXPECT_EQ(f.user().usage("你好", "ni hao"), learn ? 1 : 0);
    EXPECT_EQ(f.user().usage("你好世界", "ni hao shi jie"), learn ? 1 : 0);
    EXPECT_EQ(f.user().followers("世界").size(), learn ? 1u : 0u);
    // Nothing is left for the timer.
    f.loop.advanceBy(10);
    EXPECT_EQ(f.user().usage("你好", "ni hao"), learn ? 1 : 0);
  }
}

TEST(InputSessionLearning, WeakeningIsAppliedAtConfirmation) {
  SessionFixture f;
  f.user().recordChoice("shijie", "世界");
  f.user().recordChoice("shijie", "世界");
  f.user().recordChoice("shijie", "世界");
  f.user().recordChoice("shijie", "世界");
  f.type("shijie");
  f.pick("时");
  f.pick("界");
  ASSERT_NE(f.user().choices().get("shijie"), nullptr);
  EXPECT_EQ(f.user().choices().get("shijie")->at(0).c, 4);
  f.loop.advanceBy(3);
  const auto* choices = f.user().choices().get("shijie");
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->at(0).text, "世界");
  EXPECT_EQ(choices->at(0).c, 2);
}

TEST(InputSessionLearning, AClockSetBackDoesNotHoldLearningBack) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  f.clock->setNow(f.clock->now() - 3600);
  const auto delay = f.session->nextPendingLearningDelay();
  ASSERT_TRUE(delay.has_value());
  EXPECT_LE(*delay, 3.0);
  f.loop.advanceBy(6);
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
}

TEST(InputSessionLearning, ConfirmingOnlyMaturedLearningWaits) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  f.session->confirmPendingLearning(true);
  EXPECT_EQ(f.session->pendingCommits().size(), 1u);
  f.session->confirmPendingLearning(false);
  EXPECT_TRUE(f.session->pendingCommits().empty());
  EXPECT_EQ(f.user().usage("你好", "ni hao"), 1);
}

TEST(InputSessionLearning, ADestroyedSessionLearnsNothingLater) {
  SessionFixture f;
  f.commit("nihao", {"你好"});
  f.session.reset();
  f.loop.advanceBy(5);
  EXPECT_EQ(f.user().count(), 0);
}

TEST(InputSessionLearning, NewlyLearnedWordsComeLongestFirst) {
  SessionFixture f;
  f.commit("haoma", {"好", "吗"});
  f.commit("nihao", {"你", "好"});
  f.session->endChain(true);
  // The phrase 好吗 and the chain's 好吗你好 are new; 你好 is a system word.
  EXPECT_EQ(f.session->newWords(), (Texts{"好吗", "好吗你好"}));
  EXPECT_EQ(f.session->takeNewlyLearnedWords(), (Texts{"好吗你好", "好吗"}));
  EXPECT_TRUE(f.session->newWords().empty());
  EXPECT_TRUE(f.session->takeNewlyLearnedWords().empty());
}

TEST(InputSessionLearning, UndoingALearnedWordRemovesItAndItsChoices) {
  SessionFixture f;
  f.commit("haoma", {"好", "吗"});
  f.session->endChain(true);
  ASSERT_EQ(f.user().usage("好吗", "hao ma"), 1);
  ASSERT_EQ(f.user().preferredChoice("haoma"), "好吗");

  f.session->undoLearnedWord("好吗");
  EXPECT_EQ(f.user().usage("好吗", "hao ma"), 0);
  EXPECT_EQ(f.user().preferredChoice("haoma"), std::nullopt);
  EXPECT_TRUE(f.session->newWords().empty());
}

TEST(InputSessionLearning, ForgettingACandidateRemovesItFromMemoryAndRequeries) {
  SessionFixture f;
  f.commit("haoma", {"好", "吗"});
  f.session->endChain(true);
  f.type("hao'ma");
  const auto index = f.indexOf("好吗");
  ASSERT_TRUE(index.has_value());
  f.session->forget(-1);
  f.session->forget(99);
  EXPECT_EQ(f.user().usage("好吗", "hao ma"), 1);

  f.session->forget(*index);
  EXPECT_EQ(f.user().usage("好吗", "hao ma"), 0);
  EXPECT_EQ(f.user().preferredChoice("haoma"), std::nullopt);
  EXPECT_EQ(f.session->raw(), "hao'ma");
  EXPECT_FALSE(f.session->candidates().empty());
}

}  // namespace
}  // namespace torvik
