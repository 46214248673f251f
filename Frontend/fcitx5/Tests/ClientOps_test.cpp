#include "Frontend/fcitx5/ClientOps.h"

#include <gtest/gtest.h>

namespace torvik::fcitx5 {
namespace {

using Type = ClientAction::Type;

ClientOp commitOp(std::string text) { return {ClientOp::commit, std::move(text), -1}; }
ClientOp preeditOp(std::string text, int32_t cursor) {
  return {ClientOp::preedit, std::move(text), cursor};
}
ClientAction commit(std::string text) { return {Type::commit, std::move(text), -1, ""}; }
ClientOp compositionOp(std::string text) { return {ClientOp::composition, std::move(text), -1}; }
ClientAction preedit(std::string text, int32_t cursor, std::string typed = "") {
  return {Type::preedit, std::move(text), cursor, std::move(typed)};
}

TEST(PreeditCaret, StaysOnACharacterBoundaryInsideTheText) {
  struct Case {
    const char* text;
    int32_t cursor;
    int32_t expected;
  } cases[] = {
      {"nihao", 5, 5},      {"nihao", 2, 2},      {"nihao", 0, 0},
      {"nihao", 9, 5},      {"nihao", -1, -1},    {"nihao", -7, -1},
      {"你好", 3, 3},       {"你好", 1, 6},       {"你好", 4, 6},
      {"", 0, 0},           {"", 3, 0},           {"我是xue'sheng", 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.cursor));
    EXPECT_EQ(preeditCaret(c.text, c.cursor), c.expected);
  }
}

TEST(OpSequencer, PlansOneBatch) {
  struct Case {
    const char* name;
    std::vector<ClientOp> ops;
    CommitPolicy policy;
    std::vector<ClientAction> expected;
  } cases[] = {
      {"preedit alone", {preeditOp("ni", 2)}, CommitPolicy::apply, {preedit("ni", 2)}},
      {"commit clears the preedit it replaces",
       {commitOp("你好")},
       CommitPolicy::apply,
       {commit("你好"), preedit("", -1)}},
      {"commit then a new preedit",
       {commitOp("我是"), preeditOp("xue'sheng", 9)},
       CommitPolicy::apply,
       {commit("我是"), preedit("xue'sheng", 9)}},
      {"preedit then commit ends without preedit",
       {preeditOp("a", 1), commitOp("a")},
       CommitPolicy::apply,
       {preedit("a", 1), commit("a"), preedit("", -1)}},
      {"commits in order", {commitOp("一"), commitOp("二")}, CommitPolicy::apply,
       {commit("一"), commit("二"), preedit("", -1)}},
      {"commits left out still clear the preedit",
       {commitOp("nihao")},
       CommitPolicy::leaveOut,
       {preedit("", -1)}},
      {"left-out commit before a preedit",
       {commitOp("nihao"), preeditOp("", 0)},
       CommitPolicy::leaveOut,
       {preedit("", 0)}},
      {"a client that commits its own preedit keeps it: neither commit nor clearing",
       {commitOp("zhongguo"), preeditOp("", 0)},
       CommitPolicy::leaveToClient,
       {}},
      {"empty commit types nothing", {commitOp("")}, CommitPolicy::apply, {preedit("", -1)}},
      {"unknown kinds are skipped",
       {{7, "x", 0}, preeditOp("n", 1)},
       CommitPolicy::apply,
       {preedit("n", 1)}},
      {"a replacement around the caret deletes, then commits",
       {{ClientOp::deleteBefore, "", 3}, {ClientOp::deleteAfter, "", 1}, commitOp("Hi")},
       CommitPolicy::apply,
       {{Type::deleteSurrounding, "", -3, "", 3},
        {Type::deleteSurrounding, "", 0, "", 1},
        commit("Hi"),
        preedit("", -1)}},
      {"deletions are left out with the commits",
       {{ClientOp::deleteBefore, "", 3}, commitOp("Hi")},
       CommitPolicy::leaveOut,
       {preedit("", -1)}},
      {"a deletion of nothing is skipped",
       {{ClientOp::deleteBefore, "", 0}, {ClientOp::deleteAfter, "", -2}},
       CommitPolicy::apply,
       {}},
      {"empty batch does nothing", {}, CommitPolicy::apply, {}},
      {"caret clamped", {preeditOp("你", 2)}, CommitPolicy::apply, {preedit("你", 3)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpSequencer sequencer;
    EXPECT_EQ(sequencer.plan({1, c.ops}, c.policy), c.expected);
  }
}

TEST(OpSequencer, AnOlderBatchCommitsButCannotBringBackItsPreedit) {
  struct Step {
    uint32_t serial;
    std::vector<ClientOp> ops;
    std::vector<ClientAction> expected;
  };
  const Step steps[] = {
      {4, {preeditOp("nih", 3)}, {preedit("nih", 3)}},
      // A reply overtakes a signal the server sent before it.
      {6, {preeditOp("niha", 4)}, {preedit("niha", 4)}},
      {5, {preeditOp("nih", 3)}, {}},
      {5, {commitOp("你"), preeditOp("h", 1)}, {commit("你")}},
      // A batch of the same serial as the last preedit still applies.
      {6, {preeditOp("nihao", 5)}, {preedit("nihao", 5)}},
      {7, {commitOp("你好")}, {commit("你好"), preedit("", -1)}},
      // No preedit op: the serial of the last preedit applied stays 7.
      {9, {}, {}},
      {8, {preeditOp("x", 1)}, {preedit("x", 1)}},
  };
  OpSequencer sequencer;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.serial);
    EXPECT_EQ(sequencer.plan({step.serial, step.ops}, CommitPolicy::apply), step.expected);
  }
}

TEST(OpSequencer, SerialsWrapAroundAndStartOverWithANewServer) {
  OpSequencer sequencer;
  EXPECT_EQ(sequencer.plan({0xFFFFFFFFu, {preeditOp("a", 1)}}, CommitPolicy::apply).size(), 1u);
  // 0 follows 0xFFFFFFFF.
  EXPECT_EQ(sequencer.plan({0, {preeditOp("ab", 2)}}, CommitPolicy::apply),
            std::vector<ClientAction>{preedit("ab", 2)});
  EXPECT_TRUE(sequencer.plan({0xFFFFFFF0u, {preeditOp("x", 1)}}, CommitPolicy::apply).empty());

  // A restarted server counts from 1 again: its first preedit must show.
  sequencer.restart();
  EXPECT_EQ(sequencer.plan({1, {preeditOp("n", 1)}}, CommitPolicy::apply),
            std::vector<ClientAction>{preedit("n", 1)});
}

TEST(OpSequencer, KeepsTheCompositionAsTypedWithEveryPreeditAfterIt) {
  struct Step {
    uint32_t serial;
    std::vector<ClientOp> ops;
    std::vector<ClientAction> expected;
    const char* composition;
  };
  const Step steps[] = {
      {1, {preeditOp("nihao", 5), compositionOp("nihao")}, {preedit("nihao", 5, "nihao")},
       "nihao"},
      // The bar's refresh shows the separators; the composition is unchanged, so not sent.
      {2, {preeditOp("ni'hao", 6)}, {preedit("ni'hao", 6, "nihao")}, "nihao"},
      // An older batch cannot bring back an older composition.
      {1, {compositionOp("niha")}, {}, "nihao"},
      {3, {commitOp("你"), preeditOp("hao", 3), compositionOp("hao")},
       {commit("你"), preedit("hao", 3, "hao")}, "hao"},
      {4, {commitOp("好"), compositionOp("")}, {commit("好"), preedit("", -1)}, ""},
  };
  OpSequencer sequencer;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.serial);
    EXPECT_EQ(sequencer.plan({step.serial, step.ops}, CommitPolicy::apply), step.expected);
    EXPECT_EQ(sequencer.composition(), step.composition);
  }
  EXPECT_EQ(sequencer.plan({5, {preeditOp("a", 1), compositionOp("a")}}, CommitPolicy::apply)
                .size(),
            1u);
  sequencer.forgetComposition();
  EXPECT_EQ(sequencer.composition(), "");
  EXPECT_TRUE(sequencer.plan({6, {compositionOp("b")}}, CommitPolicy::apply).empty());
  sequencer.restart();
  EXPECT_EQ(sequencer.composition(), "");
}

TEST(PreeditRuns, CommitTheCompositionAsTypedWhereverTheShownTextHoldsIt) {
  using Runs = std::vector<PreeditRun>;
  struct Case {
    const char* shown;
    const char* typed;
    Runs expected;
  } cases[] = {
      {"zhong'guo", "zhongguo", {{"zhong", true}, {"'", false}, {"guo", true}}},
      {"ni'hao", "nihao", {{"ni", true}, {"'", false}, {"hao", true}}},
      {"xi'an", "xian", {{"xi", true}, {"'", false}, {"an", true}}},
      // Shown as typed: all of it commits.
      {"xi'an", "xi'an", {{"xi'an", true}}},
      {"我是xue'sheng", "我是xuesheng", {{"我是xue", true}, {"'", false}, {"sheng", true}}},
      {"nihao", "nihao", {{"nihao", true}}},
      {"a'b'c", "abc", {{"a", true}, {"'", false}, {"b", true}, {"'", false}, {"c", true}}},
      {"'ni", "ni", {{"'", false}, {"ni", true}}},
      // Not known: the shown text is what the user typed.
      {"ni'hao", "", {{"ni'hao", true}}},
      // The shown text does not spell the typed keys (a converted code): none of it commits.
      {"ni'hao", "64426", {{"ni'hao", false}}},
      {"ni'hao", "nihaoo", {{"ni'hao", false}}},
      {"你", "ni", {{"你", false}}},
      {"", "ni", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " / " + c.typed);
    const auto runs = preeditRuns(c.shown, c.typed);
    EXPECT_EQ(runs, c.expected);
    std::string shown;
    for (const auto& run : runs) shown += run.text;
    EXPECT_EQ(shown, c.shown);
    const std::string form = commitForm(runs);
    EXPECT_TRUE(form.empty() || form == (*c.typed ? c.typed : c.shown)) << form;
  }
}

}  // namespace
}  // namespace torvik::fcitx5
