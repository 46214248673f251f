// The model relay's and the workflow endpoint's event streams: the input is a streamed body, cut
// into lines as the HTTP client hands them over (at LF, one CR before it dropped), and every line
// is read by both event readers. An event's text and error message reach the panels as they
// stand, so they must be UTF-8; a piece of answer text is never empty. And the first line of the
// input, sent back as the delta of a relay event, must come back as exactly that text.

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "IMECore/AI/AIRelay.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/Text/Text.h"
#include "fuzz/FuzzSupport.h"

namespace {

using torvik::AIStreamEvent;

void check(const AIStreamEvent& event) {
  switch (event.kind) {
    case AIStreamEvent::Kind::text:
      if (event.text.empty() || !torvik::text::isValidUtf8(event.text)) std::abort();
      break;
    case AIStreamEvent::Kind::finished:
      if (event.error && !torvik::text::isValidUtf8(*event.error)) std::abort();
      break;
    case AIStreamEvent::Kind::other:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace torvik;
  fuzz::QuietLogs quiet;
  std::string_view body = fuzz::bytesOf(data, size);
  const std::string_view firstLine = body.substr(0, body.find('\n'));
  while (!body.empty()) {
    const size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    check(AIRelay::parse(line));
    check(DifyWorkflow::parse(line));
  }

  if (firstLine.empty() || !text::isValidUtf8(firstLine)) return 0;
  const nlohmann::json delta = {{"type", "response.output_text.delta"},
                                {"delta", std::string(firstLine)}};
  const AIStreamEvent echoed = AIRelay::parse("data: " + delta.dump());
  if (echoed != AIStreamEvent::makeText(std::string(firstLine))) std::abort();
  return 0;
}
