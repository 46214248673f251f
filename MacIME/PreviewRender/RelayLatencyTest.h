#pragma once

#include <span>
#include <string>

namespace torvik::RelayLatencyTest {

// "--ai-relay-test [TEXT…]": each text (eight built-in ones without any) translated into English
// by the input method's AI service, streamed through the relay, and by one blocking workflow run;
// one line per road and text with its times and translation, then the medians and maxima of
// both roads. AI_RELAY_URL points the relay elsewhere for the run. 0 when every request was
// answered; 1 after saying what was wrong otherwise (no service address, or failed requests).
//
// Threads: main thread; waits on Qt's event loop.
[[nodiscard]] int run(std::span<const std::string> texts);

}  // namespace torvik::RelayLatencyTest
