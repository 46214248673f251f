#include "IMECore/AI/DifyWorkflow.h"

#include "IMECore/AI/WireJSON.h"
#include "IMECore/Text/Text.h"

namespace torvik::DifyWorkflow {

std::string baseURL(std::string_view serviceBaseURL) {
  return std::string(serviceBaseURL) + "/v1/ai";
}

std::string runURL(std::string_view serviceBaseURL) {
  return std::string(serviceBaseURL) + "/v1/ai/workflow";
}

std::string uploadURL(std::string_view serviceBaseURL) {
  return std::string(serviceBaseURL) + "/v1/ai/files";
}

std::string prompt(std::string_view system, std::string_view user) {
  const std::string_view content = text::trimWhitespaceAndNewlines(user);
  if (content.empty()) return std::string(system);
  std::string folded(system);
  folded += "\n\n";
  folded +=
      "【这次要处理的内容】在下面 <input> 和 </input> 之间（上面说的「用户的内容 / 用户给的文字 / "
      "用户的消息」就是指它）。";
  folded +=
      "之后那条用户消息「根据上面提示词执行任务」只是开始信号，不是要处理的内容，不要翻译、回答或复述"
      "它，也不要复述这些要求。";
  folded += "\n<input>\n";
  folded += content;
  folded += "\n</input>";
  return folded;
}

platform::HttpRequest request(std::string_view serviceBaseURL, std::string_view key,
                              std::string_view system, std::string_view user, bool stream,
                              std::string_view userID, double timeout,
                              const std::optional<std::string>& imageFileID) {
  wire::Json body = {{"inputs", {{"input_prompt", prompt(system, user)}}},
                     {"response_mode", stream ? "streaming" : "blocking"},
                     {"user", userID}};
  if (imageFileID) {
    body["files"] = wire::Json::array({{{"type", "image"},
                                        {"transfer_method", "local_file"},
                                        {"upload_file_id", *imageFileID}}});
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = runURL(serviceBaseURL);
  request.timeout = timeout;
  request.setHeader("Authorization", "Bearer " + std::string(key));
  request.setHeader("Content-Type", "application/json");
  request.body = wire::dump(body);
  return request;
}

platform::HttpRequest uploadRequest(std::string_view serviceBaseURL, std::string_view key,
                                    std::string_view jpeg, std::string_view userID) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = uploadURL(serviceBaseURL);
  request.timeout = 30;
  request.setHeader("Authorization", "Bearer " + std::string(key));
  request.setHeader("Content-Type", "image/jpeg");
  request.setHeader("X-Zefra-User", std::string(userID));
  request.body = std::string(jpeg);
  return request;
}

platform::HttpTask upload(platform::HttpClient& client, std::string_view serviceBaseURL,
                          std::string_view key, std::string_view jpeg, std::string_view userID,
                          UploadCompletion completion) {
  return client.dataTask(
      uploadRequest(serviceBaseURL, key, jpeg, userID),
      [completion = std::move(completion)](platform::HttpResult result) mutable {
        if (!result) {
          completion(std::unexpected(std::move(result.error())));
          return;
        }
        const platform::HttpError bad{platform::HttpError::Code::badServerResponse, ""};
        if (result->status < 200 || result->status > 299) {
          completion(std::unexpected(bad));
          return;
        }
        const auto answer = wire::object(result->body);
        const auto* id = answer ? wire::stringMember(*answer, "id") : nullptr;
        if (!id) {
          completion(std::unexpected(bad));
          return;
        }
        completion(*id);
      });
}

std::optional<std::string> output(std::string_view body) {
  const auto answer = wire::object(body);
  if (!answer) return std::nullopt;
  const auto* data = wire::objectMember(*answer, "data");
  if (!data) return std::nullopt;
  if (const auto* status = wire::stringMember(*data, "status"); status && *status != "succeeded") {
    return std::nullopt;
  }
  const auto* outputs = wire::objectMember(*data, "outputs");
  if (!outputs) return std::nullopt;
  if (const auto* text = wire::stringMember(*outputs, "output")) return wire::nonEmpty(*text);
  // The service sends one output; of several, the first in key order is taken.
  for (const auto& [name, value] : outputs->items()) {
    if (value.is_string()) return wire::nonEmpty(value.get_ref<const std::string&>());
  }
  return std::nullopt;
}

std::optional<std::string> errorMessage(std::string_view body) {
  const auto answer = wire::object(body);
  if (!answer) return std::nullopt;
  if (const auto* message = wire::stringMember(*answer, "message")) return *message;
  if (const auto* data = wire::objectMember(*answer, "data")) {
    if (const auto* error = wire::stringMember(*data, "error"); error && !error->empty()) {
      return *error;
    }
  }
  return std::nullopt;
}

StreamEvent parse(std::string_view sseLine) {
  constexpr std::string_view kWorkflowFailed = "工作流失败";
  const auto event = wire::eventData(sseLine);
  if (!event) return StreamEvent::makeOther();
  const auto* name = wire::stringMember(*event, "event");
  if (!name) return StreamEvent::makeOther();
  const auto* data = wire::objectMember(*event, "data");
  if (*name == "text_chunk") {
    const auto* text = data ? wire::stringMember(*data, "text") : nullptr;
    if (!text || text->empty()) return StreamEvent::makeOther();
    return StreamEvent::makeText(*text);
  }
  if (*name == "workflow_finished") {
    if (!data) return StreamEvent::makeFinished(std::string(kWorkflowFailed));
    if (const auto* status = wire::stringMember(*data, "status"); status && *status == "succeeded") {
      return StreamEvent::makeFinished();
    }
    if (const auto* error = wire::stringMember(*data, "error")) {
      return StreamEvent::makeFinished(*error);
    }
    return StreamEvent::makeFinished(std::string(kWorkflowFailed));
  }
  if (*name == "error") {
    if (const auto* message = wire::stringMember(*event, "message")) {
      return StreamEvent::makeFinished(*message);
    }
    return StreamEvent::makeFinished(std::string("请求失败"));
  }
  return StreamEvent::makeOther();
}

}  // namespace torvik::DifyWorkflow
