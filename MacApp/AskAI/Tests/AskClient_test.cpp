#include "MacApp/AskAI/AskClient.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/Http.h"
#include "Foundation/ManualRunLoop.h"
#include "Foundation/SettingsStore.h"
#include "Foundation/Tests/LoopbackServer.h"
#include "IMECore/L10n/L10n.h"
#include "TestSupport/TempFolder.h"

namespace torvik {
namespace {

using nlohmann::json;
using Code = platform::HttpError::Code;

constexpr char kToken[] = "sk-ask-token";

std::string delta(const std::string& piece) {
  return "data: " + json{{"type", "response.output_text.delta"}, {"delta", piece}}.dump();
}
const std::string kCompleted = R"(data: {"type":"response.completed"})";
const std::string kFailed = R"(data: {"type":"response.failed","error":{"message":"x"}})";

std::string workflowAnswer(const std::string& text) {
  return json{{"data", {{"status", "succeeded"}, {"outputs", {{"output", text}}}}}}.dump();
}

// One scripted answer of a road: status and body; status 0 means the road is never expected.
struct Script {
  int status = 0;
  std::string body{};
};

class AskClientTest : public ::testing::Test {
 protected:
  AskClientTest() {
    loop_.installAsMainQueue();
    L10n::setLanguage("zh-Hans");
  }

  // Serves the three roads with the scripts of `script()`, which a test may change between
  // questions (one server for all: stopping one waits for its kept-alive connections).
  void start(const Script& ask, const Script& stream, const Script& workflow) {
    setScripts(ask, stream, workflow);
    auto serve = [this](int road) {
      return [this, road](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        const Script& script = scripts_[road];
        response.status = script.status == 0 ? 404 : script.status;
        response.set_content(script.body, "application/json");
      };
    };
    server_->server().Post("/v1/ai/ask", serve(0));
    server_->server().Post("/v1/ai/responses", serve(1));
    server_->server().Post("/v1/ai/workflow", serve(2));
    server_->start();
  }

  void setScripts(const Script& ask, const Script& stream, const Script& workflow) {
    std::lock_guard lock(mutex_);
    scripts_ = {ask, stream, workflow};
  }

  std::shared_ptr<AskClient> client() {
    return AskClient::make({.http = &http_,
                            .settings = settings_,
                            .baseURL = [this] { return std::optional(server_->url()); },
                            .token = [] { return std::string(kToken); },
                            .deviceID = [] { return std::string("device-1"); },
                            .count = [this](std::string_view name) { counts_.emplace_back(name); },
                            .clock = loop_.clock()});
  }

  struct Outcome {
    std::vector<std::string> partials;
    std::optional<AskClient::Result> result;
  };

  Outcome ask(std::vector<AskMessage> messages, const std::string& system = "SYSTEM") {
    Outcome outcome;
    client()->ask(system, std::move(messages), "sel",
                  [&](const std::string& text) { outcome.partials.push_back(text); },
                  [&](AskClient::Result result) { outcome.result = std::move(result); });
    test::runUntil(loop_, [&] { return outcome.result.has_value(); });
    return outcome;
  }

  // The paths requested since the `first` request.
  std::vector<std::string> paths(size_t first = 0) const {
    std::vector<std::string> out;
    const auto received = server_->received();
    for (size_t i = first; i < received.size(); ++i) out.push_back(received[i].path);
    return out;
  }

  platform::ManualRunLoop loop_;
  test::TempFolder folder_;
  std::shared_ptr<platform::SettingsStore> settings_ =
      std::make_shared<platform::SettingsStore>(folder_.path(), "suite");
  std::unique_ptr<test::LoopbackServer> server_ = std::make_unique<test::LoopbackServer>();
  platform::CurlHttpClient http_{{.clock = loop_.clock()}};
  std::vector<std::string> counts_;
  std::mutex mutex_;
  std::array<Script, 3> scripts_{};
};

const std::string kGoodReply =
    json{{"reply", "  答案  \n"},
         {"tool", "search"},
         {"sources", json::array({{{"title", "A"}, {"url", "https://a.example"}},
                                  {{"title", "no url"}},
                                  {{"url", ""}},
                                  {{"url", "https://b.example"}}})},
         {"actions", json::array({{{"type", "open_url"}, {"name", "https://c.example"}},
                                  {{"name", "no type"}}})}}
        .dump();

TEST_F(AskClientTest, TakesEachRoadInTurnUntilOneAnswers) {
  struct Case {
    const char* what;
    Script ask, stream, workflow;
    bool viaWorkflow;
    std::vector<std::string> paths;
    std::optional<std::string> text;  // nothing: the expected failure code below
    Code failure = Code::other;
    std::vector<std::string> partials{};
  };
  const std::string stream = delta("流式") + "\n\n" + delta("答案 ") + "\n\n" + kCompleted + "\n";
  const std::vector<Case> cases = {
      {"the ask endpoint answers", {200, kGoodReply}, {}, {}, false, {"/v1/ai/ask"}, "答案"},
      {"a 500 goes on to the stream", {500, kGoodReply}, {200, stream}, {}, false,
       {"/v1/ai/ask", "/v1/ai/responses"}, "流式答案", Code::other, {"流式"}},
      {"a blank reply goes on to the stream", {200, R"({"reply":"  \n "})"}, {200, stream}, {},
       false, {"/v1/ai/ask", "/v1/ai/responses"}, "流式答案", Code::other, {"流式"}},
      {"a body that is no object goes on", {200, "[1]"}, {200, stream}, {}, false,
       {"/v1/ai/ask", "/v1/ai/responses"}, "流式答案", Code::other, {"流式"}},
      {"a stream without its finished event goes on to the workflow", {500}, {200, delta("半句")},
       {200, workflowAnswer(" 工作流 ")}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, "工作流", Code::other, {"半句"}},
      {"a failed stream goes on to the workflow", {500}, {200, kFailed + "\n"},
       {200, workflowAnswer("工作流")}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, "工作流"},
      {"a stream of blanks goes on to the workflow", {500},
       {200, delta("  ") + "\n" + kCompleted + "\n"}, {200, workflowAnswer("工作流")}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, "工作流", Code::other, {"  "}},
      {"a stream answering 500 goes on to the workflow", {500}, {500, stream},
       {200, workflowAnswer("工作流")}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, "工作流"},
      {"the workflow without an answer fails", {500}, {500}, {200, R"({"data":{}})"}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, std::nullopt,
       Code::badServerResponse},
      {"the workflow answering 500 fails", {500}, {500}, {500, workflowAnswer("x")}, false,
       {"/v1/ai/ask", "/v1/ai/responses", "/v1/ai/workflow"}, std::nullopt,
       Code::badServerResponse},
      {"the switch sends everything to the workflow", {200, kGoodReply}, {200, stream},
       {200, workflowAnswer("工作流")}, true, {"/v1/ai/workflow"}, "工作流"},
  };
  start({}, {}, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    counts_.clear();
    ASSERT_TRUE(settings_->setBool("aiViaDify", c.viaWorkflow));
    setScripts(c.ask, c.stream, c.workflow);
    const size_t before = server_->received().size();
    const auto outcome = ask({{"user", "问题"}});
    EXPECT_EQ(paths(before), c.paths);
    ASSERT_TRUE(outcome.result.has_value());
    if (c.text) {
      ASSERT_TRUE(outcome.result->has_value()) << outcome.result->error().description();
      EXPECT_EQ((*outcome.result)->text, *c.text);
    } else {
      ASSERT_FALSE(outcome.result->has_value());
      EXPECT_EQ(outcome.result->error().code, c.failure);
    }
    EXPECT_EQ(outcome.partials, c.partials);
    const bool fellBack = c.paths.front() != "/v1/ai/ask" || c.paths.size() > 1;
    EXPECT_EQ(counts_, fellBack ? std::vector<std::string>{"ask.fallback"}
                                : std::vector<std::string>{});
  }
}

TEST_F(AskClientTest, SendsTheConversationWithItsHeaders) {
  start({500}, {500}, {200, workflowAnswer("好")});
  const std::vector<AskMessage> messages = {
      {"user", "一"}, {"assistant", "答一"}, {"user", "二"}};
  const auto outcome = ask(messages);
  ASSERT_TRUE(outcome.result && outcome.result->has_value());
  const auto received = server_->received();
  ASSERT_EQ(received.size(), 3u);

  const auto& ask = received[0];
  EXPECT_EQ(ask.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(ask.header("X-Zefra-Device"), "device-1");
  EXPECT_EQ(ask.header("X-Zefra-Source"), "sel");
  const auto askBody = json::parse(ask.body);
  EXPECT_EQ(askBody["instructions"], "SYSTEM");
  EXPECT_EQ(askBody["messages"], json::parse(R"([{"role":"user","content":"一"},
      {"role":"assistant","content":"答一"},{"role":"user","content":"二"}])"));

  const std::string flattened = "之前的对话：\n用户：一\n\nAI：答一\n\n用户现在接着问：二";
  const auto stream = json::parse(received[1].body);
  EXPECT_EQ(stream["input"], flattened);
  EXPECT_EQ(stream["stream"], true);
  EXPECT_EQ(stream["max_output_tokens"], 1500);
  EXPECT_EQ(stream["instructions"], "SYSTEM");
  EXPECT_EQ(received[1].header("X-Zefra-Source"), "");

  const auto workflow = json::parse(received[2].body);
  EXPECT_EQ(workflow["response_mode"], "blocking");
  EXPECT_EQ(workflow["user"], "zefra-mac-ask");
  EXPECT_NE(workflow["inputs"]["input_prompt"].get<std::string>().find(flattened),
            std::string::npos);
}

TEST_F(AskClientTest, AnEmptySystemTextSendsNoInstructionsToTheStream) {
  start({500}, {200, delta("x") + "\n" + kCompleted + "\n"}, {});
  ASSERT_TRUE(ask({{"user", "q"}}, "").result->has_value());
  EXPECT_FALSE(json::parse(server_->received()[1].body).contains("instructions"));
}

TEST_F(AskClientTest, WithoutAnAddressTheQuestionFailsWithoutANetworkCall) {
  auto client = AskClient::make({.http = &http_, .baseURL = [] { return std::nullopt; }});
  std::optional<AskClient::Result> result;
  client->ask("s", {{"user", "q"}}, "window", nullptr,
              [&](AskClient::Result r) { result = std::move(r); });
  test::runUntil(loop_, [&] { return result.has_value(); });
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().code, Code::invalidURL);
}

TEST(AskClientReply, ReadsToolSourcesAndActions) {
  L10n::setLanguage("zh-Hans");
  struct Case {
    std::string body;
    std::optional<AskClient::Answer> expected;
  };
  const std::vector<Case> cases = {
      {kGoodReply,
       AskClient::Answer{"答案", "联网搜索",
                         {{"A", "https://a.example"}, {"", "https://b.example"}},
                         {{"open_url", "https://c.example", "", ""}}}},
      {R"({"reply":"x","tool":"monid"})", AskClient::Answer{"x", "用了工具："}},
      {R"({"reply":"x","tool":"monid","tool_name":"地图"})", AskClient::Answer{"x", "用了工具：地图"}},
      {R"({"reply":"x","tool":"other","sources":{"url":"u"},"actions":"no"})",
       AskClient::Answer{"x"}},
      {R"({"reply":"x","tool":3})", AskClient::Answer{"x"}},
      {R"({"reply":"x","actions":[{"type":"send_message","name":3,"text":"hi"}]})",
       AskClient::Answer{"x", std::nullopt, {}, {{"send_message", "", "hi", ""}}}},
      {R"({"reply":" \n\t"})", std::nullopt},
      {R"({"reply":5})", std::nullopt},
      {R"({"answer":"x"})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(AskClient::answerFromReply(c.body), c.expected);
  }
}

TEST(AskClientPrompt, FlattensTheConversationAndDatesThePrompt) {
  EXPECT_EQ(AskClient::flatten({}), "");
  const std::vector<AskMessage> one = {{"user", "只问一句"}};
  EXPECT_EQ(AskClient::flatten(one), "只问一句");
  const std::vector<AskMessage> roles = {{"assistant", "a"}, {"tool", "b"}, {"user", "c"}};
  EXPECT_EQ(AskClient::flatten(roles), "之前的对话：\nAI：a\n\nAI：b\n\n用户现在接着问：c");

  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 4;
  local.tm_wday = 5;
  local.tm_hour = 9;
  local.tm_min = 7;
  const std::string prompt = AskClient::systemPrompt(local, "Asia/Shanghai");
  EXPECT_TRUE(prompt.starts_with("你是「Zefra翻译输入法」里的 AI 助手。")) << prompt;
  EXPECT_TRUE(prompt.ends_with("\n- 现在是 2026年12月4日 星期五 09:07（Asia/Shanghai）。"))
      << prompt;
  EXPECT_NE(prompt.find(R"(带 <meta name="viewport" content="width=device-width, initial-scale=1">，)"),
            std::string::npos);
}

}  // namespace
}  // namespace torvik
