#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Http.h"
#include "IMECore/AI/AIStreamEvent.h"

namespace torvik {

// The wire format of the cloud service's model relay: one model call answered as one JSON body
// or as a stream of server-sent events. Pure functions of their arguments, callable from any
// thread; nothing here touches the network.
namespace AIRelay {

using StreamEvent = AIStreamEvent;

inline constexpr std::string_view path = "/v1/ai/responses";

// The request of one call: POST to `baseURL` (no trailing slash) followed by `path`, with the
// bearer token, a JSON body of "input", "stream", "max_output_tokens" and, only when `system` is
// not empty (untrimmed), "instructions", and `timeout` seconds as its idle limit. Whether the
// address can be fetched is the HTTP client's to find out.
[[nodiscard]] platform::HttpRequest request(std::string_view baseURL, std::string_view key,
                                            std::string_view system, std::string_view user,
                                            bool stream, int64_t maxOutputTokens, double timeout);

// The answer text of a blocking answer ("output_text", else the "output_text" parts of
// "output"), trimmed; nothing when the body is not a JSON object or nothing is left.
[[nodiscard]] std::optional<std::string> output(std::string_view body);

// The service's message in a failed answer ("error" → "message", or "error" as a string),
// unchanged; nothing when there is none.
[[nodiscard]] std::optional<std::string> errorMessage(std::string_view body);

// One line of the event stream, without its line break, as an event: only lines that start
// with "data:" (case-sensitive) and carry a JSON object with a known "type" are more than other.
[[nodiscard]] StreamEvent parse(std::string_view sseLine);

}  // namespace AIRelay

}  // namespace torvik
