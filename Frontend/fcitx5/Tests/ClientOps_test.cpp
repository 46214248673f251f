#include "Frontend/fcitx5/ClientOps.h"

#include <gtest/gtest.h>

namespace torvik::fcitx5 {
namespace {

using Type = ClientAction::Type;

ClientOp commitOp(std::string text) { return {ClientOp::commit, std::move(text), -1}; }
ClientOp preeditOp(std::string text, int32_t cursor) {
  return {ClientOp::preedit, std::move(text), cursor};
}
ClientAction commit(std::string text) { return {Type::commit, std::move(text), -1}; }
ClientAction preedit(std::string text, int32_t cursor) {
  return {Type::preedit, std::move(text), cursor};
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
      {"empty commit types nothing", {commitOp("")}, CommitPolicy::apply, {preedit("", -1)}},
      {"unknown kinds are skipped",
       {{7, "x", 0}, preeditOp("n", 1)},
       CommitPolicy::apply,
       {preedit("n", 1)}},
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

}  // namespace
}  // namespace torvik::fcitx5
