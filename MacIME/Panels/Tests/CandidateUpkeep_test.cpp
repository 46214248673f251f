#include "MacIME/Panels/CandidateUpkeep.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace torvik {
namespace {

TEST(CandidateUpkeep, CloseReasonsAreTheTwelveLoggedTexts) {
  const auto reasons = candidateCloseReasons();
  ASSERT_EQ(reasons.size(), 12u);
  std::set<std::string_view> texts;
  for (size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(reasons[i].reason), i) << "table order";
    EXPECT_FALSE(reasons[i].when.empty());
    texts.insert(reasons[i].text);
  }
  EXPECT_EQ(texts.size(), 12u);
  EXPECT_EQ(closeReasonText(CandidateCloseReason::compositionEnded), "组字结束");
  EXPECT_EQ(closeReasonText(CandidateCloseReason::escapeCancelled), "Esc取消");
  EXPECT_EQ(closeReasonText(CandidateCloseReason::newClientActivated), "新输入框激活");
  EXPECT_EQ(closeReasonText(CandidateCloseReason::strayBarSwept), "巡检发现无有效组字");
}

TEST(CandidateUpkeep, AStrayBarIsClosedOnTheSecondTickInARow) {
  const StrayCheck healthy{.barVisible = true,
                           .hasActiveController = true,
                           .activated = true,
                           .composing = true,
                           .modelShowsCandidates = true};
  const auto without = [&](bool StrayCheck::*field) {
    StrayCheck check = healthy;
    check.*field = false;
    return check;
  };
  struct Case {
    const char* name;
    int64_t ticks;
    StrayCheck check;
    StrayVerdict expected;
  };
  const Case cases[] = {
      {"hidden bar resets", 1, without(&StrayCheck::barVisible), {0, false}},
      {"healthy bar resets", 1, healthy, {0, false}},
      {"first stray tick", 0, without(&StrayCheck::composing), {1, false}},
      {"second stray tick closes", 1, without(&StrayCheck::composing), {0, true}},
      {"no active controller", 1, without(&StrayCheck::hasActiveController), {0, true}},
      {"not activated", 0, without(&StrayCheck::activated), {1, false}},
      {"empty model", 1, without(&StrayCheck::modelShowsCandidates), {0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkStrayCandidates(c.ticks, c.check), c.expected);
  }
  // A bar left with an empty model: closed 0.3 to 0.6 s later, on the second tick.
  const StrayCheck empty = without(&StrayCheck::modelShowsCandidates);
  StrayVerdict verdict = checkStrayCandidates(0, empty);
  EXPECT_FALSE(verdict.close);
  verdict = checkStrayCandidates(verdict.ticks, empty);
  EXPECT_TRUE(verdict.close);
}

}  // namespace
}  // namespace torvik
