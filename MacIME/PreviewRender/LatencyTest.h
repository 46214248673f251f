#pragma once

namespace torvik::LatencyTest {

// The developer mode "--latency-test": types "wozhengzaikaihuiqingshaohouzailianxi" letter by
// letter into two input sessions over the shared engine and measures, per key, where the time
// goes on two roads, both showing the candidate bar (5 cells) in a floating panel:
// - the road the input controller takes: the key only records the letter, a quick refresh with
//   the neural re-ranking deferred, the bar, then the full refresh that follows the pause;
// - the older road: the key refreshes completely, then the glosses, the bar, and the deep typo
//   correction after the pause.
// Prints one line of averages (over the 36 letters) and maxima per road, in milliseconds, and
// gives 0; gives 1 without printing when there is no engine.
//
// Main thread, with a QApplication (offscreen will do); nothing is committed or learned.
[[nodiscard]] int run();

}  // namespace torvik::LatencyTest
