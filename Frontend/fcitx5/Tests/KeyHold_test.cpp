#include "Frontend/fcitx5/KeyHold.h"

#include <gtest/gtest.h>

namespace torvik::fcitx5 {
namespace {

using HeldKey = KeyHold::HeldKey;

HeldKey press(uint64_t session, const char* key) { return {session, fcitx::Key(key), false}; }
HeldKey release(uint64_t session, const char* key) { return {session, fcitx::Key(key), true}; }

constexpr KeyHold::Limits kLimits{.keys = 6, .micros = 1'000'000};

TEST(KeyHold, HandsTheKeysOverInTheOrderTheyCame) {
  KeyHold hold(kLimits);
  EXPECT_TRUE(hold.isOpen());
  EXPECT_FALSE(hold.deadline().has_value());
  const std::vector<HeldKey> typed = {press(1, "n"), release(1, "n"), press(1, "i"),
                                      release(1, "i"), press(2, "space")};
  uint64_t now = 10'000'000;
  for (const auto& key : typed) {
    EXPECT_FALSE(hold.hold(key, now));
    now += 50'000;
  }
  // The time runs from the first key held.
  EXPECT_EQ(hold.deadline(), 11'000'000u);
  EXPECT_EQ(hold.handOver(), typed);
  EXPECT_TRUE(hold.empty());
  EXPECT_FALSE(hold.deadline().has_value());

  // A later wait holds again, its time running from its own first key.
  EXPECT_FALSE(hold.hold(press(1, "a"), 50'000'000));
  EXPECT_EQ(hold.deadline(), 51'000'000u);
}

TEST(KeyHold, MustEndWhenFullOrLate) {
  struct Case {
    const char* name;
    int keys;
    uint64_t step;  // between keys
    int endsAt;     // the key (1-based) whose hold must end the wait; 0: none
  } cases[] = {
      {"within the limits", 5, 100'000, 0},
      {"the sixth key fills it", 6, 1'000, 6},
      {"a key after the time", 3, 600'000, 3},
      {"a key just before the time", 2, 999'999, 0},
      {"a key at the time", 2, 1'000'000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHold hold(kLimits);
    int endedAt = 0;
    for (int i = 0; i < c.keys && endedAt == 0; ++i) {
      if (hold.hold(press(1, "a"), 5'000'000 + c.step * static_cast<uint64_t>(i))) {
        endedAt = i + 1;
      }
    }
    EXPECT_EQ(endedAt, c.endsAt);
  }
}

TEST(KeyHold, AfterGivingUpHoldsNothingUntilTheProgramAnswers) {
  KeyHold hold(kLimits);
  ASSERT_FALSE(hold.hold(press(1, "n"), 0));
  ASSERT_FALSE(hold.hold(press(1, "i"), 1));
  EXPECT_EQ(hold.giveUp(), (std::vector<HeldKey>{press(1, "n"), press(1, "i")}));
  EXPECT_FALSE(hold.isOpen());
  EXPECT_TRUE(hold.empty());

  // The program answers with nothing held: later waits hold again.
  EXPECT_TRUE(hold.handOver().empty());
  EXPECT_TRUE(hold.isOpen());
}

TEST(KeyHold, AFieldLeftTakesItsOwnKeysAndLeavesTheOthersInOrder) {
  KeyHold hold(kLimits);
  for (const auto& key : {press(1, "a"), press(2, "b"), release(1, "a"), press(2, "c")}) {
    ASSERT_FALSE(hold.hold(key, 0));
  }
  EXPECT_EQ(hold.take(1), (std::vector<HeldKey>{press(1, "a"), release(1, "a")}));
  EXPECT_TRUE(hold.take(3).empty());
  EXPECT_TRUE(hold.isOpen());
  EXPECT_EQ(hold.handOver(), (std::vector<HeldKey>{press(2, "b"), press(2, "c")}));
}

}  // namespace
}  // namespace torvik::fcitx5
