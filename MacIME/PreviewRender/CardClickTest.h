#pragma once

#include <span>
#include <string>

// "--card-click-test [--real-mouse] [--drag]": shows the process's own translate card with fixed
// texts, clicks its words (or, with "--drag", drags and shift-clicks over them) and prints what
// the card picked, what its word box showed at once and what it showed when the look-up ended.
// Clicks are mouse events posted to the card; with "--real-mouse" they are XTest events sent
// through the X server at the card's place on screen, and the pointer is put back afterwards.
//
// Threads: main thread, with a QApplication whose main queue runs on Qt's event loop.
namespace torvik::CardClickTest {

// 0 after both cases (or the three gestures); 1 after one line saying why when "--real-mouse"
// finds no X display with XTest to send the events to.
[[nodiscard]] int run(std::span<const std::string> arguments);

}  // namespace torvik::CardClickTest
