#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MacIME/PreviewRender/TimingStream.h"

namespace torvik {

// "--timing": how long each step of the chat reply takes on this machine. The screen's largest
// window listed and grabbed, then a sample chat window drawn off screen cut to its conversation,
// recognised three ways, compressed and shrunk; the streamed reply suggestions with their English
// filled in by the translator; and direct streamed chat completions. With TIMING_COMPARE set to
// a count, the one-shot and the streamed reply roads are compared instead of the last two.
//
// Threads: main thread, with a QApplication; the run waits for its requests on Qt's event loop.
namespace TimingTest {

// The settings key of the chat-completions service's base address (an https address, or http
// on a loopback host); the public service's address when unset.
inline constexpr std::string_view kChatBaseURLKey = "timingChatBaseURL";
inline constexpr std::string_view kDefaultChatBaseURL = "https://api.openai.com";

// The whole report, printed as it goes. 0 when every stage ran and every request was answered,
// and when the sample chat window cannot be drawn ("mock render failed") or read, which ends the
// run after the local stage's lines; 1 after a line saying what was wrong otherwise (the lines of
// the stages that ran stand).
[[nodiscard]] int run();

// TIMING_COMPARE's count: an optional sign and decimal digits, nothing else; none otherwise.
[[nodiscard]] std::optional<int64_t> compareCount(const char* value);

// The element at index count / 2 of the sorted values; -1 for none.
[[nodiscard]] int64_t median(std::vector<int64_t> values);
// "[a, b, c]" in the given order; "[]" for none.
[[nodiscard]] std::string listText(std::span<const int64_t> values);

// The body of one streamed chat-completions request answering `conversation`, with the chat
// window's recognised text or its JPEG as context.
[[nodiscard]] nlohmann::json streamBody(std::string_view conversation,
                                        const std::optional<std::string>& screen,
                                        const std::optional<std::string>& image, bool english);

}  // namespace TimingTest
}  // namespace torvik
