#include "IMECore/AI/MacAI.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/Tests/AIServiceFixture.h"

namespace torvik {
namespace {

using nlohmann::json;
using test::AIServiceTest;
using test::Gate;
using test::kToken;
using test::LoopbackServer;
using test::runUntil;

std::string delta(const std::string& piece) {
  return "data: " + json{{"type", "response.output_text.delta"}, {"delta", piece}}.dump();
}
const std::string kCompleted = R"(data: {"type":"response.completed"})";

std::string workflowAnswer(const std::string& text, const std::string& status = "succeeded") {
  return json{{"data", {{"status", status}, {"outputs", {{"output", text}}}}}}.dump();
}

// What one chat call handed back.
struct Outcome {
  std::vector<std::string> partials;
  std::optional<AIResult> result;
  int completions = 0;
};

class MacAITest : public AIServiceTest {
 protected:
  void chat(MacAI::ChatRequest request, Outcome& outcome) {
    request.onPartial = [&outcome](const std::string& text) { outcome.partials.push_back(text); };
    service().chat(std::move(request), [&outcome](AIResult result) {
      outcome.result = std::move(result);
      ++outcome.completions;
    });
  }
  void await(Outcome& outcome) {
    runUntil(loop_, [&] { return outcome.result.has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(outcome.completions, 1);
  }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& message : capture_.messages()) {
      const auto at = message.find("阶段=");
      if (at == std::string::npos) continue;
      const auto end = message.find(' ', at);
      out.push_back(message.substr(at + 7, end - at - 7));
    }
    return out;
  }
};

TEST_F(MacAITest, RelayStreamsGrowingTextAtMostEveryFiftyMilliseconds) {
  Gate& second = server_.makeGate();
  relay = [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
      const std::string first = "event: response.output_text.delta\n" + delta(" 你") + "\n\n";
      s.write(first.data(), first.size());
      if (!second.wait()) return false;
      const std::string rest =
          delta("好") + "\n\n" + delta("，世界 ") + "\n\n" + kCompleted + "\n\ndata: [DONE]\n\n";
      s.write(rest.data(), rest.size());
      s.done();
      return true;
    });
  };
  start();

  struct Case {
    double pause;  // virtual seconds between the first piece and the others
    std::vector<std::string> partials;
  };
  const Case cases[] = {{0.0625, {"你", "你好"}}, {0.03125, {"你"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause);
    Outcome outcome;
    chat({.system = "译成英文", .user = "你好，世界", .kind = "translate",
          .trace = std::make_shared<SentenceTranslationTrace>(loop_.clock())},
         outcome);
    runUntil(loop_, [&] { return outcome.partials.size() == 1; });
    loop_.clock()->advance(c.pause);
    second.open();
    await(outcome);
    EXPECT_EQ(outcome.partials, c.partials);
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ(**outcome.result, "你好，世界");
  }
  EXPECT_EQ(counters_.steps, (std::vector<UsageCounters::Counters>{
                                 {{"ai.translate.ok", 1}, {"ai.translate.ms", 62}},
                                 {{"ai.translate.ok", 1}, {"ai.translate.ms", 31}}}));
  EXPECT_TRUE(seen("/v1/ai/workflow").empty());
  const auto sent = seen("/v1/ai/responses");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(sent[0].body), (json{{"input", "你好，世界"},
                                              {"instructions", "译成英文"},
                                              {"stream", true},
                                              {"max_output_tokens", 1024}}));
  const std::vector<std::string> oneCall = {"AI入口",       "选择模型转发", "转发发请求",
                                            "转发收到响应头", "转发首段正文", "转发首段回调",
                                            "转发流完成",   "AI完成"};
  auto expected = oneCall;
  expected.insert(expected.end(), oneCall.begin(), oneCall.end());
  EXPECT_EQ(stages(), expected);
}

TEST_F(MacAITest, AnyRelayFailureFallsBackOnceToTheWorkflow) {
  std::string relayMode;
  relay = [&](const httplib::Request& request, httplib::Response& response) {
    if (relayMode == "429") {
      response.status = 429;
      // A hostile or careless server echoing the token: it must not reach the log.
      response.set_content(
          json{{"error", {{"message", "slow down " + request.get_header_value("Authorization")}}}}
              .dump(),
          "application/json");
    } else if (relayMode == "error event") {
      sse(response, {delta("半句"), R"(data: {"type":"error","message":"overloaded"})"});
    } else if (relayMode == "no finish") {
      sse(response, {delta("半句")});
    } else if (relayMode == "blank") {
      sse(response, {delta("  \n "), kCompleted});
    } else if (relayMode == "failed event") {
      sse(response, {R"(data: {"type":"response.failed","response":{"error":{"message":"x"}}})"});
    }
  };
  workflow = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(workflowAnswer(" 工作流答案 "), "application/json");
  };
  start();

  struct Case {
    std::string mode;
    std::vector<std::string> partials;
    std::string logged;  // an error line the relay's failure leaves
  };
  const Case cases[] = {
      {"429", {}, "转发请求 429 slow down Bearer <redacted>"},
      {"error event", {"半句"}, "转发请求中途失败 overloaded"},
      {"no finish", {"半句"}, "转发请求失败，改走 Dify：没有返回内容"},
      {"blank", {}, "转发请求失败，改走 Dify：没有返回内容"},
      {"failed event", {}, "转发请求中途失败 x"},
  };
  size_t workflowRuns = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    relayMode = c.mode;
    counters_.steps.clear();
    Outcome outcome;
    chat({.system = "S", .user = "U", .kind = "qtranslate"}, outcome);
    await(outcome);
    EXPECT_EQ(outcome.partials, c.partials);
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ(**outcome.result, "工作流答案");
    ASSERT_EQ(counters_.steps.size(), 1u);
    EXPECT_EQ(counters_.steps[0].count("ai.qtranslate.ok"), 1u);
    EXPECT_EQ(seen("/v1/ai/workflow").size(), ++workflowRuns);
    const auto messages = capture_.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
  }
  const auto run = seen("/v1/ai/workflow").back();
  EXPECT_EQ(json::parse(run.body)["response_mode"], "blocking");
  EXPECT_FALSE(json::parse(run.body).contains("files"));
}

// The token can change while a request is on its way (the user stores a new one). Whatever a
// server echoes of the token the request sent, or of a token read since, stays out of the log.
TEST_F(MacAITest, ATokenReplacedDuringARequestStaysOutOfTheLog) {
  const std::string replaced = "sk-replaced-TOKEN-77";
  // The server names every token it has been sent, once the token has been replaced.
  std::mutex mutex;
  std::string seen;
  const auto echo = [&](const httplib::Request& request) {
    setToken(replaced);
    std::lock_guard lock(mutex);
    seen += (seen.empty() ? "" : " / ") + request.get_header_value("Authorization").substr(7);
    return "bad token " + seen;
  };
  std::string mode;
  relay = [&](const httplib::Request& request, httplib::Response& response) {
    if (mode == "relay status") {
      response.status = 401;
      response.set_content(json{{"error", {{"message", echo(request)}}}}.dump(),
                           "application/json");
    } else {
      sse(response, {"data: " + json{{"type", "error"}, {"message", echo(request)}}.dump()});
    }
  };
  workflow = [&](const httplib::Request& request, httplib::Response& response) {
    if (json::parse(request.body)["response_mode"] == "streaming") {
      sse(response, {"data: " + json{{"event", "error"}, {"message", echo(request)}}.dump()});
    } else {
      response.status = 401;
      response.set_content(json{{"message", echo(request)}}.dump(), "application/json");
    }
  };
  start();

  const std::string one = "bad token <redacted>";
  const std::string two = "bad token <redacted> / <redacted>";
  struct Case {
    std::string mode;
    std::string kind;  // empty: a streamed reply request
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      // The fallback's answer names the relay's token too.
      {"relay status", "translate", {"转发请求 401 " + one, "Dify 请求失败 401 " + two}},
      {"relay event", "lookup", {"转发请求中途失败 " + one, "Dify 请求失败 401 " + two}},
      {"workflow", "summary", {"Dify 请求失败 401 " + one}},
      {"reply stream", "", {"Dify 工作流失败 " + one}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    setToken(kToken);
    {
      std::lock_guard lock(mutex);
      seen.clear();
    }
    const size_t before = capture_.messages().size();
    if (c.kind.empty()) {
      std::optional<MacAI::RepliesResult> result;
      service().streamReplies({.conversation = "在吗"}, std::nullopt,
                              {.completion = [&](MacAI::RepliesResult r) { result = r; }});
      runUntil(loop_, [&] { return result.has_value(); });
    } else {
      Outcome outcome;
      chat({.user = "U", .kind = c.kind}, outcome);
      await(outcome);
    }
    auto messages = capture_.messages();
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
    for (const auto& line : c.logged) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
    }
    for (const auto& message : messages) {
      EXPECT_EQ(message.find(kToken), std::string::npos) << message;
      EXPECT_EQ(message.find(replaced), std::string::npos) << message;
    }
  }
}

// A server that never stops sending text: the request gives up once the text it gathered passes
// the bound, and goes on as after any other failure of its road.
TEST_F(MacAITest, AnEndlessStreamEndsAtTheAnswerBound) {
  const auto endless = [](std::string first, std::string block) {
    return [first, block](const httplib::Request&, httplib::Response& response) {
      auto sent = std::make_shared<bool>(false);
      response.set_chunked_content_provider(
          "text/event-stream", [=](size_t, httplib::DataSink& sink) {
            const std::string& next = *sent ? block : first;
            *sent = true;
            return sink.write(next.data(), next.size());
          });
    };
  };
  std::string relayBlock;
  std::string repliesBlock;
  for (int i = 0; i < 64; ++i) {
    relayBlock += delta("没完没了的译文，") + "\n\n";
    repliesBlock += "data: " +
                    json{{"event", "text_chunk"}, {"data", {{"text", R"({"text":"又一条"},)"}}}}
                        .dump() +
                    "\n\n";
  }
  relay = endless(relayBlock, relayBlock);
  const auto endlessReplies = endless(
      "data: " + json{{"event", "text_chunk"}, {"data", {{"text", "["}}}}.dump() + "\n\n",
      repliesBlock);
  workflow = [&](const httplib::Request& request, httplib::Response& response) {
    if (json::parse(request.body)["response_mode"] == "streaming") {
      endlessReplies(request, response);
    } else {
      response.set_content(workflowAnswer("工作流答案"), "application/json");
    }
  };
  start();

  // The relay falls back to the workflow, having shown no more than the bound.
  Outcome outcome;
  chat({.user = "U", .kind = "translate"}, outcome);
  await(outcome);
  ASSERT_TRUE(outcome.result.has_value());
  ASSERT_TRUE(*outcome.result);
  EXPECT_EQ(**outcome.result, "工作流答案");
  ASSERT_FALSE(outcome.partials.empty());
  EXPECT_LE(outcome.partials.back().size(), MacAI::kMaxAnswerBytes);
  const auto messages = capture_.messages();
  EXPECT_TRUE(std::ranges::any_of(messages, [](const std::string& m) {
    return m.starts_with("转发请求失败，改走 Dify：answer too large");
  }));

  // A reply request fails, keeping the replies it handed over.
  counters_.steps.clear();
  std::optional<MacAI::RepliesResult> result;
  size_t shown = 0;
  service().streamReplies(
      {.conversation = "在吗"}, std::nullopt,
      {.onUpdate = [&](const std::vector<ReplySuggestion>& list) { shown = list.size(); },
       .completion = [&](MacAI::RepliesResult r) { result = r; }});
  runUntil(loop_, [&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind, AIError::Kind::transport);
  EXPECT_EQ(result->error().transport.code, platform::HttpError::Code::tooLarge);
  EXPECT_GT(shown * 16, MacAI::kMaxAnswerBytes / 2);
  EXPECT_EQ(counters_.steps, (std::vector<UsageCounters::Counters>{{{"ai.reply.fail", 1}}}));
}

TEST_F(MacAITest, WorkflowRoadAnswersAndFailures) {
  std::string mode;
  workflow = [&](const httplib::Request&, httplib::Response& response) {
    if (mode == "ok") {
      response.set_content(workflowAnswer("摘要"), "application/json");
    } else if (mode == "201") {
      response.status = 201;
      response.set_content(workflowAnswer("摘要"), "application/json");
    } else if (mode == "failed run") {
      response.set_content(workflowAnswer("摘要", "failed"), "application/json");
    } else if (mode == "502") {
      response.status = 502;
      response.set_content(R"({"message":"upstream"})", "application/json");
    }
  };
  relay = [](const httplib::Request&, httplib::Response& response) { response.status = 500; };
  start();

  struct Case {
    std::string mode;
    std::string kind;
    std::optional<AIError> error;
  };
  const Case cases[] = {
      {"ok", "summary", std::nullopt},
      {"201", "style", AIError::http(201)},
      {"failed run", "reply", AIError::empty()},
      {"502", "chat", AIError::http(502)},
      // The relay fails, and so does the fallback: the workflow's failure is reported.
      {"502", "lookup", AIError::http(502)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.kind);
    mode = c.mode;
    counters_.steps.clear();
    Outcome outcome;
    chat({.system = "S", .user = "U", .kind = c.kind}, outcome);
    await(outcome);
    EXPECT_TRUE(outcome.partials.empty());
    if (c.error) {
      ASSERT_FALSE(*outcome.result);
      EXPECT_EQ(outcome.result->error(), *c.error);
      EXPECT_EQ(counters_.steps,
                (std::vector<UsageCounters::Counters>{{{"ai." + c.kind + ".fail", 1}}}));
    } else {
      ASSERT_TRUE(*outcome.result);
      EXPECT_EQ(**outcome.result, "摘要");
    }
  }
  // Only the relay kind reached the relay.
  EXPECT_EQ(seen("/v1/ai/responses").size(), 1u);
  const auto messages = capture_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Dify 请求失败 502 upstream"),
            messages.end());
  EXPECT_EQ(AIError::http(502).message(), "请求失败(502)");
  EXPECT_EQ(AIError::empty().message(), "没有返回内容");
}

// A service that cannot be reached: the user reads what went wrong in the interface language, and
// the log keeps how (libcurl's words, which no one at the desk needs).
TEST_F(MacAITest, AFailureOnTheWayReadsInTheInterfaceLanguageAndIsLoggedInFull) {
  auto environment = this->environment();
  environment.serviceBaseURL = "http://127.0.0.1:1";  // nothing listens on port 1
  service_ = std::make_unique<MacAI>(environment);
  Outcome outcome;
  chat({.system = "S", .user = "U", .kind = "summary"}, outcome);
  await(outcome);
  ASSERT_FALSE(*outcome.result);
  const AIError& error = outcome.result->error();
  ASSERT_EQ(error.kind, AIError::Kind::transport);
  EXPECT_EQ(error.transport.code, platform::HttpError::Code::cannotConnect);
  EXPECT_EQ(error.message(), "未能连接到服务器。");
  EXPECT_TRUE(error.description().starts_with("cannot connect: ")) << error.description();
  const auto messages = capture_.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "AI 请求未完成 " + error.description()),
            messages.end());

  using Code = platform::HttpError::Code;
  const std::pair<Code, std::string_view> texts[] = {
      {Code::invalidURL, "网址无效。"},
      {Code::secureConnectionFailed, "无法建立与服务器的安全连接。"},
      {Code::timedOut, "请求超时。"},
      {Code::networkConnectionLost, "网络连接已中断。"},
      {Code::badServerResponse, "服务器的回应无法解析。"},
      {Code::tooLarge, "服务器的回应无法解析。"},
      {Code::other, "出现未知错误。"},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_EQ(AIError::fromTransport({code, "detail"}).message(), text);
  }
}

TEST_F(MacAITest, WithTheRelaySwitchedOffEveryKindTakesTheWorkflow) {
  ASSERT_TRUE(settings_->setBool("aiViaDify", true));
  workflow = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(workflowAnswer("译文"), "application/json");
  };
  start();
  EXPECT_FALSE(service().relayEnabled());
  Outcome outcome;
  chat({.user = "U", .kind = "translate"}, outcome);
  await(outcome);
  EXPECT_EQ(outcome.result->value_or(""), "译文");
  EXPECT_TRUE(seen("/v1/ai/responses").empty());
  // A change while running takes effect only for a new instance.
  ASSERT_TRUE(settings_->setBool("aiViaDify", false));
  EXPECT_FALSE(service().relayEnabled());
  EXPECT_TRUE(MacAI(environment()).relayEnabled());
}

TEST_F(MacAITest, TheImageRoadUploadsTheJpegFirst) {
  bool uploadFails = false;
  files = [&](const httplib::Request&, httplib::Response& response) {
    if (uploadFails) {
      response.status = 200;
      response.set_content(R"({"id":7})", "application/json");
    } else {
      response.status = 201;
      response.set_content(R"({"id":"file-1"})", "application/json");
    }
  };
  workflow = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(workflowAnswer("图里写着你好"), "application/json");
  };
  start();

  const std::string jpeg("\xff\xd8\xff\xe0\x00\x10JFIF\x00 bytes", 17);
  Outcome outcome;
  chat({.system = "S", .user = "U", .imageJPEG = jpeg, .kind = "translate"}, outcome);
  await(outcome);
  ASSERT_TRUE(*outcome.result);
  EXPECT_EQ(**outcome.result, "图里写着你好");
  const auto received = server_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].path, "/v1/ai/files");
  EXPECT_EQ(received[0].body, jpeg);
  EXPECT_EQ(received[0].header("Content-Type"), "image/jpeg");
  EXPECT_EQ(received[0].header("X-Zefra-User"), service().userID());
  EXPECT_EQ(received[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(received[1].path, "/v1/ai/workflow");
  const json run = json::parse(received[1].body);
  EXPECT_EQ(run["files"], json::parse(R"([{"type":"image","transfer_method":"local_file",)"
                                      R"("upload_file_id":"file-1"}])"));
  EXPECT_EQ(run["user"], service().userID());

  uploadFails = true;
  counters_.steps.clear();
  Outcome failed;
  chat({.user = "U", .imageJPEG = jpeg, .kind = "translate"}, failed);
  await(failed);
  ASSERT_FALSE(*failed.result);
  EXPECT_EQ(failed.result->error().kind, AIError::Kind::transport);
  EXPECT_EQ(failed.result->error().transport.code, platform::HttpError::Code::badServerResponse);
  EXPECT_EQ(counters_.steps, (std::vector<UsageCounters::Counters>{{{"ai.translate.fail", 1}}}));
  EXPECT_EQ(seen("/v1/ai/workflow").size(), 1u);
}

TEST_F(MacAITest, WithoutAnAddressNothingIsSentCountedOrLogged) {
  start();
  struct Case {
    std::string name;
    bool service;  // a service base address is set
    bool relay;    // a relay base address of its own is set
    std::string kind;
    bool imageJPEG;
    bool sent;
  };
  const Case cases[] = {
      {"nothing set, relay kind", false, false, "translate", false, false},
      {"nothing set, workflow kind", false, false, "summary", false, false},
      {"nothing set, image", false, false, "translate", true, false},
      {"relay only, workflow kind", false, true, "reply", false, false},
      {"relay only, relay kind", false, true, "translate", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = environment();
    if (!c.service) env.serviceBaseURL.reset();
    if (!c.relay) env.relayBaseURL.reset();
    if (c.relay) env.relayBaseURL = server_.url();
    service_ = std::make_unique<MacAI>(std::move(env));
    EXPECT_EQ(service().serviceConfigured(), c.service || c.relay);
    const size_t before = server_.received().size();
    counters_.steps.clear();
    const size_t logged = capture_.messages().size();
    Outcome outcome;
    MacAI::ChatRequest request{.user = "U", .kind = c.kind};
    if (c.imageJPEG) request.imageJPEG = "jpeg";
    chat(std::move(request), outcome);
    // Never inside the call: the caller finishes its own bookkeeping first.
    EXPECT_FALSE(outcome.result.has_value());
    await(outcome);
    EXPECT_EQ(server_.received().size() > before, c.sent);
    if (c.sent) continue;
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error().kind, AIError::Kind::unconfigured);
    EXPECT_TRUE(counters_.steps.empty());
    EXPECT_EQ(capture_.messages().size(), logged);
  }
  // The streamed replies take the same road: nothing is sent, counted or logged.
  auto env = environment();
  env.serviceBaseURL.reset();
  env.relayBaseURL.reset();
  service_ = std::make_unique<MacAI>(std::move(env));
  for (const bool image : {false, true}) {
    SCOPED_TRACE(image ? "streamed replies with a picture" : "streamed replies");
    const size_t before = server_.received().size();
    counters_.steps.clear();
    const size_t logged = capture_.messages().size();
    std::optional<MacAI::RepliesResult> result;
    MacAI::ReplyRequest request{.conversation = "在吗"};
    if (image) request.image = "jpeg";
    service().streamReplies(std::move(request), std::nullopt,
                            {.completion = [&](MacAI::RepliesResult r) { result = r; }});
    EXPECT_FALSE(result.has_value());
    runUntil(loop_, [&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, AIError::Kind::unconfigured);
    EXPECT_EQ(server_.received().size(), before);
    EXPECT_TRUE(counters_.steps.empty());
    EXPECT_EQ(capture_.messages().size(), logged);
  }
  EXPECT_EQ(AIError::unconfigured().message(), "AI 服务未设置");
}

TEST_F(MacAITest, EachRequestGoesToTheAddressTheSettingsHoldThen) {
  workflow = [](const auto&, auto& r) {
    r.set_content(workflowAnswer("一号"), "application/json");
  };
  relay = [](const auto&, auto& r) { sse(r, {delta("一号"), kCompleted}); };
  start();
  LoopbackServer second;
  second.server().Post("/v1/ai/workflow", [](const auto&, auto& r) {
    r.set_content(workflowAnswer("二号"), "application/json");
  });
  second.server().Post("/v1/ai/responses", [](const auto&, auto& r) {
    sse(r, {delta("二号"), kCompleted});
  });
  second.start();
  const std::string urls[] = {server_.url(), second.url()};

  // An address by server number; none: the key is not stored.
  const auto store = [&](std::optional<int> server) {
    if (server) {
      ASSERT_TRUE(settings_->setString(AIAccess::kBaseURLKey, urls[*server]));
    } else {
      ASSERT_TRUE(settings_->remove(AIAccess::kBaseURLKey));
    }
  };
  struct Case {
    std::string name;
    std::optional<int> before;          // stored before the service is made
    std::optional<int> after;           // stored after it is made, before the request
    std::optional<std::string> answer;  // none: no address, nothing sent
  };
  const Case cases[] = {
      {"set before", 0, 0, "一号"},
      {"set after", std::nullopt, 0, "一号"},
      {"changed after", 0, 1, "二号"},
      {"cleared after", 1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (const std::string kind : {"translate", "summary"}) {
      SCOPED_TRACE(c.name + ", " + kind);
      store(c.before);
      auto env = environment();
      env.serviceBaseURL.reset();
      service_ = std::make_unique<MacAI>(std::move(env));
      store(c.after);
      EXPECT_EQ(service().serviceConfigured(), c.answer.has_value());
      Outcome outcome;
      chat({.user = "U", .kind = kind}, outcome);
      await(outcome);
      ASSERT_TRUE(outcome.result.has_value());
      if (c.answer) {
        EXPECT_EQ(*outcome.result, *c.answer);
      } else {
        ASSERT_FALSE(*outcome.result);
        EXPECT_EQ(outcome.result->error().kind, AIError::Kind::unconfigured);
      }
    }
  }
}

TEST_F(MacAITest, TheEndUserIsMadeOnceAndKept) {
  const std::string made = service().userID();
  ASSERT_EQ(made.size(), 12u);
  EXPECT_TRUE(made.starts_with("mac-"));
  EXPECT_EQ(made.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(service().userID(), made);
  EXPECT_EQ(settings_->string("difyUserID"), made);
  EXPECT_EQ(MacAI(environment()).userID(), made);
  ASSERT_TRUE(settings_->setString("difyUserID", "Custom ID"));
  EXPECT_EQ(MacAI(environment()).userID(), "Custom ID");
}

TEST_F(MacAITest, WarmingSendsOnePairOfHeadRequestsPerThirtySeconds) {
  start();
  const auto heads = [&] {
    size_t n = 0;
    for (const auto& r : server_.received()) n += r.method == "HEAD";
    return n;
  };
  struct Step {
    double after;  // virtual seconds since the previous step
    size_t heads;  // HEAD requests seen so far
  };
  const Step steps[] = {{0, 2}, {10, 2}, {21, 4}, {30, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.after);
    loop_.clock()->advance(step.after);
    service().warmConnection();
    runUntil(loop_, [&] { return heads() >= step.heads; });
    loop_.runUntilIdle();
    EXPECT_EQ(heads(), step.heads);
  }
  EXPECT_EQ(seen("/v1/ai/parameters").size(), 2u);
  EXPECT_EQ(seen("/").size(), 2u);
}

}  // namespace
}  // namespace torvik
