#pragma once

#include <ctime>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "Foundation/SettingsStore.h"

namespace torvik {

// A web source of an answer.
struct AskSource {
  std::string title{};
  std::string url{};
  friend bool operator==(const AskSource&, const AskSource&) = default;
};

// An action an answer asks the app to carry out, as the service sends it.
struct AskAction {
  std::string type{};  // "open_app", "open_url", "open_settings", "find_files", "send_message"
  std::string name{};
  std::string text{};
  std::string app{};
  friend bool operator==(const AskAction&, const AskAction&) = default;
};

// One message of the conversation sent with a question: role "user" or "assistant".
struct AskMessage {
  std::string role{};
  std::string content{};
  friend bool operator==(const AskMessage&, const AskMessage&) = default;
};

// The answer to one Ask question from the cloud service, over three roads in turn: the relay's
// ask endpoint (one JSON reply with tool, sources and actions), then its streaming responses
// endpoint (the conversation flattened into one text, streamed), then the workflow endpoint
// (blocking). The shared setting "aiViaDify" sends every question straight to the workflow.
//
// Threads: main thread; every handler runs on the main queue. A question in flight holds the
// client alive until its completion has run.
class AskClient : public std::enable_shared_from_this<AskClient> {
 public:
  struct Answer {
    std::string text{};                     // Markdown
    std::optional<std::string> toolLabel{};  // e.g. "联网搜索"
    std::vector<AskSource> sources{};
    std::vector<AskAction> actions{};
    friend bool operator==(const Answer&, const Answer&) = default;
  };

  using Result = std::expected<Answer, platform::HttpError>;
  // The whole answer text received so far.
  using Partial = std::function<void(const std::string& text)>;
  using Completion = std::move_only_function<void(Result)>;

  struct Environment {
    // Null: platform::HttpClient::shared().
    platform::HttpClient* http = nullptr;
    // The input method's settings suite ("aiViaDify"); null: the switch is off.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // The service's base address (no trailing slash), read at each question; nothing when no
    // accepted address is configured.
    std::function<std::optional<std::string>()> baseURL{};
    // The bearer token, read at each question ("" when none).
    std::function<std::string()> token{};
    std::function<std::string()> deviceID{};
    // Usage counters ("ask.fallback").
    std::function<void(std::string_view name)> count{};
    // Paces the streamed partial texts; null: the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
  };

  static constexpr std::string_view kAskPath = "/v1/ai/ask";
  static constexpr double kAskTimeout = 250;
  static constexpr double kStreamTimeout = 40;
  static constexpr double kWorkflowTimeout = 60;
  static constexpr int64_t kMaxOutputTokens = 1500;
  // Partial texts come at most this often, in seconds.
  static constexpr double kPartialInterval = 0.05;
  static constexpr std::string_view kWorkflowUser = "zefra-mac-ask";

  [[nodiscard]] static std::shared_ptr<AskClient> make(Environment environment);

  // Asks `messages` (oldest first, the question last) with the system prompt; `source` goes out
  // in "X-Zefra-Source". `onPartial` runs zero or more times, then `completion` once; nothing
  // after it. Only the workflow road reports a failure: its transport error, or
  // `badServerResponse` for a reply without a usable answer.
  void ask(std::string system, std::vector<AskMessage> messages, std::string source,
           Partial onPartial, Completion completion);

  // The answer of a relay ask reply body (status 200 assumed): nothing unless it is a JSON
  // object whose "reply" is text that does not trim to nothing. Pure.
  [[nodiscard]] static std::optional<Answer> answerFromReply(std::string_view body);

  // The conversation as one user text for the streaming and workflow roads. Pure.
  [[nodiscard]] static std::string flatten(std::span<const AskMessage> messages);

  // The system prompt at local time `local` in the time zone `zone` (an IANA name). Pure.
  [[nodiscard]] static std::string systemPrompt(const std::tm& local, std::string_view zone);
  // The system prompt now, in the system's time zone.
  [[nodiscard]] static std::string systemPrompt();

  // The interface text that says why a question failed ("回答失败：" follows it).
  [[nodiscard]] static std::string failureDescription(const platform::HttpError& error);

 private:
  explicit AskClient(Environment environment);

  struct Question;
  void fallback(std::shared_ptr<Question> question);
  void stream(std::shared_ptr<Question> question);
  void workflow(std::shared_ptr<Question> question);
  [[nodiscard]] bool viaWorkflow() const;
  [[nodiscard]] platform::HttpClient& http() const;

  Environment environment_;
};

}  // namespace torvik
