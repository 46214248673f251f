// The chat-completions event stream of the timing run, cut into lines as the HTTP client hands
// them over: reading stops at "[DONE]" and never before, the first reply is never seen before
// the first text, and neither time ever moves once fixed.

#include <cstdlib>
#include <string_view>

#include "MacIME/PreviewRender/TimingStream.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  std::string_view body = fuzz::bytesOf(data, size);
  TimingTest::StreamTimer timer;
  int64_t now = 0;
  while (!body.empty()) {
    const size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const int64_t text = timer.firstTextMs;
    const int64_t reply = timer.firstReplyMs;
    const bool more = timer.feed(line, ++now);
    if (more == (line == "data: [DONE]")) std::abort();
    if (timer.firstReplyMs >= 0 && timer.firstTextMs < 0) std::abort();
    if ((text >= 0 && timer.firstTextMs != text) || (reply >= 0 && timer.firstReplyMs != reply)) {
      std::abort();
    }
    if (!more) break;
  }
  return 0;
}
