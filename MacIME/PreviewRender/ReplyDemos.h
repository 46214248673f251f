#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QImage;

namespace torvik::PreviewRender {

// The cases a filter variable ("REPLY_CASES", "ROLE_CASES") selects: its value split at commas,
// empty pieces dropped, each piece that is wholly a decimal integer (an optional sign, digits, no
// spaces) kept. None when the variable is not set; an empty set runs nothing.
[[nodiscard]] std::optional<std::set<int64_t>> caseFilter(const char* value);
// `text` when it is wholly a decimal integer (an optional sign, then digits that fit); none
// otherwise.
[[nodiscard]] std::optional<int64_t> wholeInteger(std::string_view text);

// Who the model says sent the last message, from the field "last" it was asked to add: "我" when a
// quoted 我 follows the quoted key before any quoted 对方, "对方" otherwise, "?" without the key.
[[nodiscard]] std::string modelVerdict(std::string_view answer);

// The reply road without a chat application ("--context-demo DIR"): the mock chat window drawn
// and written as "mock_chat.png", put through the capture step (report and
// "mock_chat_cropped.png"), five reply requests with different context, and the reply panel
// showing the recognised context as "reply_expanded.png". Blocks the main thread's caller while
// it runs the event loop in 0.05 s steps; every file is written on a best-effort basis. Returns
// the exit status: 1 when the window could not be drawn or read, or a request failed or did not
// answer within its wait; else 0.
[[nodiscard]] int contextDemo(const std::filesystem::path& dir);
// The same demo over a mock window already drawn. A window that could not be drawn (a null
// picture) ends it at once with nothing printed or written; one that cannot be read prints
// "ocr failed".
[[nodiscard]] int contextDemo(const std::filesystem::path& dir, const QImage& window);

// Who said the last message ("--roles-demo DIR"): each scenario drawn ("roles_<n>.png"),
// recognised, attributed locally, and asked of the model in four ways unless "ROLE_MODEL" is
// "0"; a report with the local and the model's tallies. A failed model request prints its error
// under its line. Returns the exit status: 1 when a scenario could not be drawn or recognised, or
// a model request failed or did not answer within its wait; a wrong judgment is no failure.
[[nodiscard]] int rolesDemo(const std::filesystem::path& dir);

// The translation of `text` by the translation service, waiting for it on the main thread's event
// loop for at most 20 s; none on failure or when the answer comes later.
[[nodiscard]] std::optional<std::string> translateSync(std::string_view text);

}  // namespace torvik::PreviewRender
