#pragma once

namespace torvik::ReplyModes {

// The reply suggestions tried from a terminal, through the input method's AI service. Each
// prints its report and gives its exit status: 0 when every request was answered; 1 after a
// line saying what was wrong otherwise (no service address, a failed request, a bad RUNS).
//
// Threads: main thread; the modes wait for their answers on Qt's event loop.

// "--lang-demo": the suggestions for one message per reply language.
[[nodiscard]] int langDemo();
// "--reply-speed": the time to the first and to all suggestions, over the sample chat window's
// recognised text, with the long, the short and no context summary; RUNS rounds (default 5).
[[nodiscard]] int replySpeed();
// "--style-demo": a style analysis, then the suggestions for STYLE_MSG without and with the
// user's style notes.
[[nodiscard]] int styleDemo();

}  // namespace torvik::ReplyModes
