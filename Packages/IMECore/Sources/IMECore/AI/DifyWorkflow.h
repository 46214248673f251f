#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Http.h"
#include "IMECore/AI/AIStreamEvent.h"

namespace torvik {

// The wire format of the cloud service's workflow endpoint (the second road to the model) and of
// its file upload. Everything but upload() is a pure function of its arguments, callable from any
// thread. `serviceBaseURL` is the cloud service's base address without a trailing slash.
namespace DifyWorkflow {

using StreamEvent = AIStreamEvent;

// The workflow accepts an uploaded image with a run.
inline constexpr bool supportsImages = true;

// The workflow's base address, and its run and upload endpoints.
[[nodiscard]] std::string baseURL(std::string_view serviceBaseURL);
[[nodiscard]] std::string runURL(std::string_view serviceBaseURL);
[[nodiscard]] std::string uploadURL(std::string_view serviceBaseURL);

// The single input text of a run: `system` alone when `user` is only white space, else `system`,
// two line breaks, the note on what to work on, and the trimmed `user` between "<input>" tags.
[[nodiscard]] std::string prompt(std::string_view system, std::string_view user);

// The run request: POST to the run endpoint with the bearer token and a JSON body of
// "inputs" → "input_prompt", "response_mode" ("streaming" or "blocking"), "user" and, only with
// an image, "files" holding the one uploaded image. `timeout` is the idle limit in seconds.
[[nodiscard]] platform::HttpRequest request(std::string_view serviceBaseURL, std::string_view key,
                                            std::string_view system, std::string_view user,
                                            bool stream, std::string_view userID, double timeout,
                                            const std::optional<std::string>& imageFileID);

// The upload request: the JPEG bytes as the body (no envelope), "Content-Type: image/jpeg",
// the end user in "X-Zefra-User", an idle limit of 30 s.
[[nodiscard]] platform::HttpRequest uploadRequest(std::string_view serviceBaseURL,
                                                  std::string_view key, std::string_view jpeg,
                                                  std::string_view userID);

using UploadCompletion =
    std::move_only_function<void(std::expected<std::string, platform::HttpError>)>;

// Uploads the JPEG and hands the file identifier to the completion, once, on the main queue. A
// transport failure is passed on unchanged; any other outcome (a status outside 200 to 299, a
// body that is not a JSON object with a string "id") is `badServerResponse`. The returned
// handle cancels the upload (the completion then gets `cancelled`).
platform::HttpTask upload(platform::HttpClient& client, std::string_view serviceBaseURL,
                          std::string_view key, std::string_view jpeg, std::string_view userID,
                          UploadCompletion completion);

// The answer text of a blocking run ("data" → "outputs" → "output", else a string member of
// "outputs"), trimmed; nothing when the run did not succeed or nothing is left.
[[nodiscard]] std::optional<std::string> output(std::string_view body);

// The service's message in a failed run (a top-level "message", else a non-empty
// "data" → "error"); nothing when there is none.
[[nodiscard]] std::optional<std::string> errorMessage(std::string_view body);

// One line of a streamed run, without its line break, as an event.
[[nodiscard]] StreamEvent parse(std::string_view sseLine);

}  // namespace DifyWorkflow

}  // namespace torvik
