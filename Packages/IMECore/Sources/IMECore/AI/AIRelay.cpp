#include "IMECore/AI/AIRelay.h"

#include "IMECore/AI/WireJSON.h"

namespace torvik::AIRelay {

platform::HttpRequest request(std::string_view baseURL, std::string_view key,
                              std::string_view system, std::string_view user, bool stream,
                              int64_t maxOutputTokens, double timeout) {
  wire::Json body = {{"input", user}, {"stream", stream}, {"max_output_tokens", maxOutputTokens}};
  if (!system.empty()) body["instructions"] = system;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = std::string(baseURL) + std::string(path);
  request.timeout = timeout;
  request.setHeader("Authorization", "Bearer " + std::string(key));
  request.setHeader("Content-Type", "application/json");
  request.body = wire::dump(body);
  return request;
}

std::optional<std::string> output(std::string_view body) {
  const auto answer = wire::object(body);
  if (!answer) return std::nullopt;
  // "output_text" decides alone when it is a string, also when it trims to nothing.
  if (const auto* text = wire::stringMember(*answer, "output_text")) return wire::nonEmpty(*text);
  std::string joined;
  for (const auto* item : wire::objectsMember(*answer, "output")) {
    for (const auto* part : wire::objectsMember(*item, "content")) {
      const auto* type = wire::stringMember(*part, "type");
      const auto* text = wire::stringMember(*part, "text");
      if (type && *type == "output_text" && text) joined += *text;
    }
  }
  return wire::nonEmpty(joined);
}

std::optional<std::string> errorMessage(std::string_view body) {
  const auto answer = wire::object(body);
  if (!answer) return std::nullopt;
  if (const auto* error = wire::objectMember(*answer, "error")) {
    if (const auto* message = wire::stringMember(*error, "message")) return *message;
    return std::nullopt;
  }
  if (const auto* error = wire::stringMember(*answer, "error")) return *error;
  return std::nullopt;
}

StreamEvent parse(std::string_view sseLine) {
  constexpr std::string_view kFailed = "请求失败";
  const auto data = wire::eventData(sseLine);
  if (!data) return StreamEvent::makeOther();
  const auto* type = wire::stringMember(*data, "type");
  if (!type) return StreamEvent::makeOther();
  if (*type == "response.output_text.delta") {
    const auto* delta = wire::stringMember(*data, "delta");
    if (!delta || delta->empty()) return StreamEvent::makeOther();
    return StreamEvent::makeText(*delta);
  }
  if (*type == "response.completed" || *type == "response.incomplete") {
    return StreamEvent::makeFinished();
  }
  if (*type == "response.failed") {
    if (const auto* response = wire::objectMember(*data, "response")) {
      if (const auto* error = wire::objectMember(*response, "error")) {
        if (const auto* message = wire::stringMember(*error, "message")) {
          return StreamEvent::makeFinished(*message);
        }
      }
    }
    return StreamEvent::makeFinished(std::string(kFailed));
  }
  if (*type == "error") {
    if (const auto* message = wire::stringMember(*data, "message")) {
      return StreamEvent::makeFinished(*message);
    }
    if (const auto* error = wire::objectMember(*data, "error")) {
      if (const auto* message = wire::stringMember(*error, "message")) {
        return StreamEvent::makeFinished(*message);
      }
    }
    return StreamEvent::makeFinished(std::string(kFailed));
  }
  return StreamEvent::makeOther();
}

}  // namespace torvik::AIRelay
