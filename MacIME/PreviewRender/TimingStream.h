#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvik::TimingTest {

// Reads a chat-completions event stream line by line and notes when the first text and the
// first complete reply ("text" member with a non-empty string) arrived, and the token counts.
class StreamTimer {
 public:
  // One line of the answer at `elapsedMs` since the request went out; false once "[DONE]" came.
  bool feed(std::string_view line, int64_t elapsedMs);

  int64_t firstTextMs = -1;
  int64_t firstReplyMs = -1;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;

 private:
  // The content received until the first reply, and where a reply could still begin in it.
  std::string text_;
  size_t resume_ = 0;
};

// The report line of one streamed request; -1 for a time that never came.
[[nodiscard]] std::string streamLine(std::string_view name, int64_t headerMs,
                                     const StreamTimer& timer, int64_t totalMs);

}  // namespace torvik::TimingTest
