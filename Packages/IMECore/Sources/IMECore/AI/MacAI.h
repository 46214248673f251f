#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Http.h"
#include "Foundation/Logger.h"
#include "Foundation/SettingsStore.h"
#include "IMECore/AI/ReplyTexts.h"
#include "IMECore/AI/ReplyVocabulary.h"
#include "IMECore/AI/SentenceTranslationTrace.h"
#include "IMECore/AI/UsageCounters.h"

namespace torvik {

// Why a model request has no answer: the service answered with a status that is not a success
// (`http`), answered without readable text (`empty`), could not be reached (`transport`), or
// there is no address to send the request to (`unconfigured`: nothing was sent).
struct AIError {
  enum class Kind { http, empty, transport, unconfigured };

  Kind kind = Kind::empty;
  int64_t status = 0;                    // http: the answer's status
  platform::HttpError transport{};       // transport: the HTTP client's failure

  [[nodiscard]] static AIError http(int64_t status) { return {Kind::http, status, {}}; }
  [[nodiscard]] static AIError empty() { return {Kind::empty, 0, {}}; }
  [[nodiscard]] static AIError fromTransport(platform::HttpError error) {
    return {Kind::transport, 0, std::move(error)};
  }
  [[nodiscard]] static AIError unconfigured() { return {Kind::unconfigured, 0, {}}; }

  [[nodiscard]] bool isCancellation() const {
    return kind == Kind::transport && transport.code == platform::HttpError::Code::cancelled;
  }
  // For the user: "请求失败(<status>)", "没有返回内容" or "AI 服务未设置" in the interface
  // language; for a transport failure, its kind in words (`httpErrorText`).
  [[nodiscard]] std::string message() const;
  // For the logs: a transport failure as the HTTP client describes it, anything else as message().
  [[nodiscard]] std::string description() const;

  friend bool operator==(const AIError&, const AIError&) = default;
};

using AIResult = std::expected<std::string, AIError>;
using AICompletion = std::move_only_function<void(AIResult)>;

// The reasoning effort the user chose for replies; stored by raw value under "replyEffort".
enum class ReplyEffort { none, low, medium };
[[nodiscard]] std::optional<ReplyEffort> replyEffortFromRaw(std::string_view raw);

// A handle on one streaming reply request. Cancelling abandons it: no callback of the request
// runs after cancel() returns on the main thread, and nothing is counted. Copies refer to the
// same request; a default-constructed handle refers to nothing. Main thread only.
class ReplyTask {
 public:
  struct State;
  ReplyTask() = default;
  explicit ReplyTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void cancel() const;
  [[nodiscard]] bool isCancelled() const;

 private:
  std::shared_ptr<State> state_;
};

// The input method's AI request service: sends one model request by the road its kind and
// attachments call for (an uploaded image with a blocking workflow run; a relay stream falling
// back once to a blocking workflow run; a blocking workflow run), hands the answer back on the
// main thread, counts every outcome and marks the stages of a traced translation. It also asks
// for reply suggestions, streamed or whole.
//
// Threads: every member is called on the main thread, and every callback runs there; nothing
// here blocks it. One instance serves the process (shared()); tests make their own. An instance
// must outlive the callbacks of the requests it started.
class MacAI {
 public:
  // The suite of settings the input method shares with the companion app.
  static constexpr std::string_view kSettingsSuite = "com.brovant.inputmethod.torvik";
  // The kinds whose answers stream through the relay.
  static constexpr std::array<std::string_view, 4> relayKinds = {"translate", "qtranslate",
                                                                 "lookup", "imgtranslate"};
  // The most answer text one streamed request gathers. Real answers stay far below it (a relay
  // answer is cut at 1024 tokens, a reply answer is a few short replies); a stream that goes on
  // past it fails as a broken stream does, with HttpError::Code::tooLarge.
  static constexpr size_t kMaxAnswerBytes = 256 << 10;

  struct Environment {
    // Borrowed, must outlive this object; null means platform::HttpClient::shared().
    platform::HttpClient* http = nullptr;
    // "aiViaDify", "difyUserID", "replyEffort"; null means the suite kSettingsSuite.
    std::shared_ptr<platform::SettingsStore> settings = nullptr;
    // A fixed base address of the cloud service, as AIAccess accepts it. Without one, the address
    // `settings` holds (AIAccess::serviceBaseURL) is read at every request, so that setting,
    // changing or clearing it holds from the next request on. Without either, every request
    // fails through its completion.
    std::optional<std::string> serviceBaseURL = std::nullopt;
    // The relay's base address; without one, the service's as it is at each request.
    std::optional<std::string> relayBaseURL = std::nullopt;
    // The bearer token, asked for at every request; null or empty sends an empty token.
    std::function<std::string()> token = nullptr;
    // Null means UsageCounters::none(). Borrowed, must outlive this object.
    UsageCounters* counters = nullptr;
    // The reply prompt and answer readers; null means ReplyPromptTexts (ReplyPrompt.h).
    std::shared_ptr<const ReplyTexts> replyTexts = nullptr;
    // Null means the system clock.
    std::shared_ptr<const platform::Clock> clock = nullptr;
    platform::Logger log = platform::Logger("ime");
  };

  // Reads "aiViaDify" once, here: a later change takes effect with the next instance.
  explicit MacAI(Environment environment);
  MacAI(const MacAI&) = delete;
  MacAI& operator=(const MacAI&) = delete;

  // The process's instance: the one set with setShared(), else one made on first use over the
  // shared settings suite and its base address, with no token.
  [[nodiscard]] static MacAI& shared();
  static void setShared(std::shared_ptr<MacAI> instance);

  // False when "aiViaDify" was true when this object was made.
  [[nodiscard]] bool relayEnabled() const { return relayEnabled_; }
  // Whether requests have somewhere to go: a service or relay base address is known. Without
  // one, chat() sends nothing, logs nothing and fails with AIError::unconfigured().
  [[nodiscard]] bool serviceConfigured() const;
  // The end user sent with every workflow run and upload: "difyUserID" when stored, else made
  // once as "mac-" and 8 lower-case hexadecimal digits and stored there.
  [[nodiscard]] std::string userID();
  // The relay's base address now: the one set here or in the environment, else the service's.
  // The developer modes point it elsewhere (AIAccess::relayOverride).
  [[nodiscard]] std::string relayBaseURL() const;
  void setRelayBaseURL(std::string baseURL);

  struct ChatRequest {
    std::string system{};
    std::string user{};
    // Accepted and not sent: the service chooses the model.
    double temperature = 0.7;
    std::string model{};
    std::optional<std::string> effort = std::nullopt;
    // A JPEG to send along; it sends the request by the image road.
    std::optional<std::string> imageJPEG = std::nullopt;
    // Selects the road and names the statistics counters ("translate", "summary", "reply", …).
    std::string kind{};
    // The trimmed text received so far, on the relay road only, at most every 0.05 s.
    std::function<void(const std::string&)> onPartial = nullptr;
    std::shared_ptr<const SentenceTranslationTrace> trace = nullptr;
  };

  // Sends one model request and returns at once. `completion` runs exactly once, on the main
  // thread, with the answer (never empty, trimmed) or the failure; `onPartial` only before it.
  // A request cannot be cancelled: a caller that no longer wants it ignores the answer. A road
  // without a base address fails with AIError::unconfigured() on the main queue's next turn,
  // uncounted: the service was not asked.
  void chat(ChatRequest request, AICompletion completion);

  // Opens the connections to the service and the relay ahead of a request, at most once per 30 s
  // (two HEAD requests whose answers are ignored).
  void warmConnection();

  struct ReplyRequest {
    std::string conversation{};                     // the chat text or the message to answer
    std::optional<std::string> screen = std::nullopt;  // recognised text of the chat window
    std::optional<std::string> image = std::nullopt;   // JPEG of the chat window
    ReplyTone tone = ReplyTone::eq;
    int64_t round = 0;                              // 0 for the first batch
    std::optional<std::string> roles = std::nullopt;
    std::optional<std::string> lastLine = std::nullopt;
  };
  using RepliesResult = std::expected<std::vector<ReplySuggestion>, AIError>;
  using RepliesCompletion = std::move_only_function<void(RepliesResult)>;
  struct ReplyHandlers {
    // The reply being written, when it changed and no reply was completed by the same piece.
    std::function<void(const std::string&)> onPartial = nullptr;
    // Every complete reply so far, each time one more is complete.
    std::function<void(const std::vector<ReplySuggestion>&)> onUpdate = nullptr;
    // Once at the end, unless the task was cancelled.
    RepliesCompletion completion = nullptr;
  };

  // Streams reply suggestions from a streaming workflow run (an uploaded screenshot first, when
  // there is one). `extraSystem` is appended to the system text as it stands.
  ReplyTask streamReplies(ReplyRequest request, std::optional<std::string> extraSystem,
                          ReplyHandlers handlers);

  // Asks for the same suggestions in one blocking answer (kind "reply"). `model` is not used;
  // `effort` defaults to replyEffort(). The completion runs once on the main thread.
  void suggestReplies(ReplyRequest request, bool wantEnglish, std::optional<std::string> model,
                      std::optional<std::string> effort, RepliesCompletion completion);

  // "low" or "medium" when "replyEffort" says so, else "none".
  [[nodiscard]] std::string replyEffort() const;

  // The context kind of a reply request: image with a screenshot, text with a non-empty screen
  // text, else none.
  [[nodiscard]] static ReplyContextKind contextKind(const ReplyRequest& request);

 private:
  struct Call;
  struct ReplyRun;

  // The token for a request about to go out, kept among the tokens the log lines mask.
  [[nodiscard]] std::string tokenToSend();
  [[nodiscard]] std::string serviceBase() const;
  // Hands the result to the call's counting wrapper; later results of the same call are dropped.
  static void deliver(const std::shared_ptr<Call>& call, AIResult result);
  // Logs how a request failed on its way, which the user's text leaves out.
  void noteTransportFailure(const AIError& error) const;
  void run(platform::HttpRequest request, std::shared_ptr<Call> call, bool traced);
  // The blocking workflow run of a call without an image.
  void runWorkflow(std::shared_ptr<Call> call);
  void relayStream(std::shared_ptr<Call> call);
  void fallBack(std::shared_ptr<Call> call, const AIError& failure);
  void imageRoad(std::shared_ptr<Call> call);
  void startReplyStream(const std::shared_ptr<ReplyRun>& run,
                        const std::optional<std::string>& fileID);
  void failReplies(const std::shared_ptr<ReplyRun>& run, AIError error);
  void finishReplies(const std::shared_ptr<ReplyRun>& run);
  // A server's text for the log with every token sent (or read to be sent) blanked out: `sent`,
  // the one the request carried, and the others kept. The token is not read again for this: it
  // may have changed since the request went out.
  [[nodiscard]] std::string redacted(std::string_view text, std::string_view sent) const;
  // The failure of a stream whose text went past kMaxAnswerBytes.
  [[nodiscard]] static AIError answerTooLarge();

  Environment environment_;
  platform::HttpClient& http_;
  UsageCounters& counters_;
  std::shared_ptr<const ReplyTexts> replyTexts_;
  std::shared_ptr<const platform::Clock> clock_;
  bool relayEnabled_ = true;
  mutable std::mutex mutex_;
  std::optional<std::string> userID_;
  // The last distinct tokens sent, newest last.
  std::vector<std::string> sentTokens_;
  // A relay address of its own; without one the relay follows the service's address.
  std::optional<std::string> relayBaseURL_;
  double warmedAt_ = -1e300;
};

}  // namespace torvik
