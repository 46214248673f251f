#include "IMECore/AI/MacAI.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <random>

#include "Foundation/Dispatch.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/AIRelay.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/WireJSON.h"
#include "IMECore/L10n/HttpErrorText.h"
#include "IMECore/L10n/L10n.h"

namespace torvik {

using platform::Public;

std::string AIError::message() const {
  switch (kind) {
    case Kind::http:
      return L("请求失败(%lld)", status);
    case Kind::empty:
      return L("没有返回内容");
    case Kind::unconfigured:
      return L("AI 服务未设置");
    case Kind::transport:
      break;
  }
  return httpErrorText(transport);
}

std::string AIError::description() const {
  return kind == Kind::transport ? transport.description() : message();
}

std::optional<ReplyEffort> replyEffortFromRaw(std::string_view raw) {
  if (raw == "none") return ReplyEffort::none;
  if (raw == "low") return ReplyEffort::low;
  if (raw == "medium") return ReplyEffort::medium;
  return std::nullopt;
}

// One model request on its way: the caller's request and completion, and the relay stream's
// reading state. Lives until the last callback of the request has run; main thread only.
struct MacAI::Call {
  ChatRequest request;
  AICompletion completion;
  double start = 0;
  bool delivered = false;
  std::string token;  // what the request being sent carries
  // The relay stream.
  std::string text;
  double lastPartialAt = -std::numeric_limits<double>::infinity();
  bool sawText = false;
  bool deliveredPartial = false;
  bool finished = false;
  std::optional<AIError> failureInStream;

  void mark(std::string_view stage) const {
    if (request.trace) request.trace->mark(stage);
  }
};

namespace {

std::mutex gSharedMutex;
std::shared_ptr<MacAI> gShared;

// How many of the tokens sent last the log lines mask besides the one of their own request: a
// token changes by hand, so a few cover every request still on its way.
constexpr size_t kKeptTokens = 8;

std::string randomHex8() {
  std::random_device device;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(device()));
  return text;
}

}  // namespace

MacAI::MacAI(Environment environment)
    : environment_(std::move(environment)),
      http_(environment_.http ? *environment_.http : platform::HttpClient::shared()),
      counters_(environment_.counters ? *environment_.counters : UsageCounters::none()),
      replyTexts_(environment_.replyTexts ? environment_.replyTexts
                                          : std::make_shared<const ReplyPromptTexts>()),
      clock_(environment_.clock ? environment_.clock : platform::Clock::system()) {
  if (!environment_.settings) {
    environment_.settings = platform::SettingsStore::shared(kSettingsSuite);
  }
  relayEnabled_ = !environment_.settings->boolean("aiViaDify");
  relayBaseURL_ = environment_.relayBaseURL;
}

MacAI& MacAI::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) {
    Environment environment;
    environment.settings = platform::SettingsStore::shared(kSettingsSuite);
    gShared = std::make_shared<MacAI>(std::move(environment));
  }
  return *gShared;
}

void MacAI::setShared(std::shared_ptr<MacAI> instance) {
  std::lock_guard lock(gSharedMutex);
  gShared = std::move(instance);
}

std::string MacAI::userID() {
  std::lock_guard lock(mutex_);
  if (userID_) return *userID_;
  if (auto stored = environment_.settings->string("difyUserID")) {
    userID_ = std::move(*stored);
  } else {
    userID_ = "mac-" + randomHex8();
    // A failed write is logged by the store; the identifier still holds for this process.
    (void)environment_.settings->setString("difyUserID", *userID_);
  }
  return *userID_;
}

std::string MacAI::relayBaseURL() const {
  {
    std::lock_guard lock(mutex_);
    if (relayBaseURL_) return *relayBaseURL_;
  }
  return serviceBase();
}

void MacAI::setRelayBaseURL(std::string baseURL) {
  std::lock_guard lock(mutex_);
  relayBaseURL_ = std::move(baseURL);
}

std::string MacAI::tokenToSend() {
  std::string token = environment_.token ? environment_.token() : std::string();
  if (token.empty()) return token;
  std::lock_guard lock(mutex_);
  std::erase(sentTokens_, token);
  sentTokens_.push_back(token);
  if (sentTokens_.size() > kKeptTokens) sentTokens_.erase(sentTokens_.begin());
  return token;
}

std::string MacAI::serviceBase() const {
  if (environment_.serviceBaseURL) return *environment_.serviceBaseURL;
  return AIAccess::serviceBaseURL(*environment_.settings).value_or("");
}

bool MacAI::serviceConfigured() const { return !serviceBase().empty() || !relayBaseURL().empty(); }

std::string MacAI::redacted(std::string_view text, std::string_view sent) const {
  std::vector<std::string> secrets;
  {
    std::lock_guard lock(mutex_);
    secrets = sentTokens_;
  }
  if (!sent.empty()) secrets.emplace_back(sent);
  // Longest first, so a token that holds another is blanked whole.
  std::ranges::sort(secrets, std::greater<>{}, &std::string::size);
  constexpr std::string_view kMask = "<redacted>";
  std::string out(text);
  for (const auto& secret : secrets) {
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
      out.replace(at, secret.size(), kMask);
      at += kMask.size();
    }
  }
  return out;
}

AIError MacAI::answerTooLarge() {
  return AIError::fromTransport(
      {platform::HttpError::Code::tooLarge,
       "answer text past " + std::to_string(kMaxAnswerBytes) + " bytes"});
}

namespace {

// A request whose base address is missing gets no address, so the client fails it as invalid
// instead of guessing a host from the path.
platform::HttpRequest withBase(platform::HttpRequest request, std::string_view base) {
  if (base.empty()) request.url.clear();
  return request;
}

}  // namespace

void MacAI::chat(ChatRequest request, AICompletion completion) {
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  call->start = clock_->monotonic();
  call->mark("AI入口");
  // Every road ends here exactly once: the outcome is counted, then handed to the caller.
  call->completion = [this, call = std::weak_ptr<Call>(call),
                      completion = std::move(completion)](AIResult result) mutable {
    auto live = call.lock();
    if (!live) return;
    if (result) {
      counters_.noteAI(live->request.kind, true, clock_->monotonic() - live->start);
    } else if (result.error().kind != AIError::Kind::unconfigured) {
      counters_.count("ai." + live->request.kind + ".fail", 1);
      noteTransportFailure(result.error());
    }
    live->mark("AI完成");
    completion(std::move(result));
  };

  const bool viaRelay = !call->request.imageJPEG && relayEnabled_ &&
                        std::ranges::find(relayKinds, call->request.kind) != relayKinds.end();
  if ((viaRelay ? relayBaseURL() : serviceBase()).empty()) {
    // Nowhere to send it: no request, no failure to count or log, so that a feature used
    // while typing costs nothing until the service is set up.
    platform::mainQueue().async(
        [call] { deliver(call, std::unexpected(AIError::unconfigured())); });
    return;
  }
  if (call->request.imageJPEG) {
    imageRoad(call);
  } else if (viaRelay) {
    call->mark("选择模型转发");
    relayStream(call);
  } else {
    call->mark("选择Dify");
    runWorkflow(call);
  }
}

void MacAI::runWorkflow(std::shared_ptr<Call> call) {
  call->token = tokenToSend();
  const std::string base = serviceBase();
  platform::HttpRequest request =
      withBase(DifyWorkflow::request(base, call->token, call->request.system, call->request.user,
                                     false, userID(), 40, std::nullopt),
               base);
  run(std::move(request), std::move(call), /*traced=*/true);
}

void MacAI::run(platform::HttpRequest request, std::shared_ptr<Call> call, bool traced) {
  if (traced) call->mark("Dify发请求");
  http_.dataTask(std::move(request), [this, call, traced](platform::HttpResult answer) {
    if (traced) call->mark("Dify收到整包");
    AIResult result = std::unexpected(AIError::empty());
    if (!answer) {
      result = std::unexpected(AIError::fromTransport(std::move(answer.error())));
    } else if (answer->status != 200) {
      environment_.log.error(
          "Dify 请求失败 {} {}", Public(answer->status),
          Public(redacted(DifyWorkflow::errorMessage(answer->body).value_or(""), call->token)));
      result = std::unexpected(AIError::http(answer->status));
    } else if (auto text = DifyWorkflow::output(answer->body)) {
      result = std::move(*text);
    }
    if (traced) {
      call->mark("Dify解析完成");
      call->mark("Dify主线程回调");
    }
    deliver(call, std::move(result));
  });
}

void MacAI::imageRoad(std::shared_ptr<Call> call) {
  DifyWorkflow::upload(
      http_, serviceBase(), tokenToSend(), *call->request.imageJPEG, userID(),
      [this, call](std::expected<std::string, platform::HttpError> fileID) {
        if (!fileID) {
          deliver(call, std::unexpected(AIError::fromTransport(std::move(fileID.error()))));
          return;
        }
        call->token = tokenToSend();
        const std::string base = serviceBase();
        run(withBase(DifyWorkflow::request(base, call->token, call->request.system,
                                           call->request.user, false, userID(), 60, *fileID),
                     base),
            call, /*traced=*/false);
      });
}

void MacAI::relayStream(std::shared_ptr<Call> call) {
  const std::string base = relayBaseURL();
  call->token = tokenToSend();
  platform::HttpRequest request = withBase(
      AIRelay::request(base, call->token, call->request.system, call->request.user, true, 1024,
                       30),
      base);
  // A failed answer's body is read only for its error message.
  request.maxBodyBytes = 4001;
  call->mark("转发发请求");
  platform::HttpStreamHandlers handlers;
  handlers.onResponse = [call](const platform::HttpResponse& head) {
    call->mark("转发收到响应头");
    return head.status == 200 ? platform::StreamReading::lines : platform::StreamReading::body;
  };
  handlers.onLine = [this, call](std::string_view line) {
    const AIRelay::StreamEvent event = AIRelay::parse(line);
    switch (event.kind) {
      case AIStreamEvent::Kind::text: {
        if (!call->sawText) call->mark("转发首段正文");
        call->sawText = true;
        if (call->text.size() + event.text.size() > kMaxAnswerBytes) {
          call->failureInStream = answerTooLarge();
          return false;
        }
        call->text += event.text;
        const double now = clock_->monotonic();
        if (call->request.onPartial && now - call->lastPartialAt > 0.05) {
          call->lastPartialAt = now;
          if (auto shown = wire::nonEmpty(call->text)) {
            call->request.onPartial(*shown);
            if (!call->deliveredPartial) call->mark("转发首段回调");
            call->deliveredPartial = true;
          }
        }
        return true;
      }
      case AIStreamEvent::Kind::finished:
        if (event.error) {
          environment_.log.error("转发请求中途失败 {}", Public(redacted(*event.error, call->token)));
          call->failureInStream = AIError::empty();
        } else {
          call->finished = true;
        }
        return false;
      case AIStreamEvent::Kind::other:
        break;
    }
    return true;
  };
  handlers.completion = [this, call](platform::HttpResult answer) {
    std::optional<AIError> failure = call->failureInStream;
    if (!failure && !answer) {
      failure = AIError::fromTransport(std::move(answer.error()));
    } else if (!failure && answer->status != 200) {
      environment_.log.error("转发请求 {} {}", Public(answer->status),
                             Public(redacted(AIRelay::errorMessage(answer->body).value_or(""),
                                             call->token)));
      failure = AIError::http(answer->status);
    } else if (!failure) {
      auto text = wire::nonEmpty(call->text);
      if (call->finished && text) {
        call->mark("转发流完成");
        deliver(call, std::move(*text));
        return;
      }
      failure = AIError::empty();
    }
    call->mark("转发出错");
    fallBack(call, *failure);
  };
  http_.streamTask(std::move(request), std::move(handlers));
}

void MacAI::fallBack(std::shared_ptr<Call> call, const AIError& failure) {
  if (serviceBase().empty()) {
    // A relay of its own (the developer modes' address) and no service behind it.
    environment_.log.error("转发请求失败：{}",
                           Public(redacted(failure.description(), call->token)));
    deliver(call, std::unexpected(failure));
    return;
  }
  call->mark("转发失败改走Dify");
  environment_.log.error("转发请求失败，改走 Dify：{}",
                         Public(redacted(failure.description(), call->token)));
  runWorkflow(std::move(call));
}

void MacAI::deliver(const std::shared_ptr<Call>& call, AIResult result) {
  if (call->delivered) return;
  call->delivered = true;
  auto completion = std::move(call->completion);
  completion(std::move(result));
}

void MacAI::noteTransportFailure(const AIError& error) const {
  // The user reads the failure's kind; how it failed (libcurl's words) is kept here.
  if (error.kind == AIError::Kind::transport && !error.isCancellation()) {
    environment_.log.error("AI 请求未完成 {}", Public(error.description()));
  }
}

void MacAI::warmConnection() {
  const double now = clock_->monotonic();
  if (now - warmedAt_ <= 30) return;
  warmedAt_ = now;
  if (const std::string service = serviceBase(); !service.empty()) {
    http_.head(service + "/v1/ai/parameters", 5);
  }
  if (const std::string relay = relayBaseURL(); !relay.empty()) http_.head(relay + "/", 5);
}

std::string MacAI::replyEffort() const {
  const auto stored = environment_.settings->string("replyEffort");
  if (stored == "medium" || stored == "low") return *stored;
  return "none";
}

ReplyContextKind MacAI::contextKind(const ReplyRequest& request) {
  if (request.image) return ReplyContextKind::image;
  if (request.screen && !request.screen->empty()) return ReplyContextKind::text;
  return ReplyContextKind::none;
}

}  // namespace torvik
