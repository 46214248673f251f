#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/Clock.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/AIRelay.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/OpenAIChat.h"
#include "IMECore/AI/ReplyVocabulary.h"
#include "IMECore/AI/SentenceTranslationTrace.h"
#include "IMECore/AI/UsageCounters.h"

namespace torvik {
namespace {

using nlohmann::json;
using Event = AIStreamEvent;

std::optional<std::string> none() { return std::nullopt; }

TEST(AIRelay, RequestCarriesInstructionsOnlyForANonEmptySystemText) {
  struct Case {
    std::string system;
    json expected;
  };
  const Case cases[] = {
      {"", {{"input", "你好"}, {"stream", true}, {"max_output_tokens", 1024}}},
      {" ",
       {{"input", "你好"}, {"stream", true}, {"max_output_tokens", 1024}, {"instructions", " "}}},
      {"译成英文",
       {{"input", "你好"}, {"stream", true}, {"max_output_tokens", 1024},
        {"instructions", "译成英文"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("system \"" + c.system + "\"");
    const auto request =
        AIRelay::request("https://relay.example", "tok", c.system, "你好", true, 1024, 30);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://relay.example/v1/ai/responses");
    EXPECT_EQ(request.timeout, 30);
    EXPECT_EQ(request.headers, (std::vector<platform::HttpHeader>{
                                   {"Authorization", "Bearer tok"},
                                   {"Content-Type", "application/json"}}));
    EXPECT_EQ(json::parse(request.body), c.expected);
  }
  // A blocking call with text that is not valid UTF-8 still has a body.
  const auto blocking = AIRelay::request("https://r", "k", "", "bad \xff", false, 7, 5);
  EXPECT_EQ(json::parse(blocking.body)["stream"], false);
  EXPECT_EQ(json::parse(blocking.body)["max_output_tokens"], 7);
}

TEST(AIRelay, ReadsBlockingAnswersAndErrors) {
  struct Case {
    std::string body;
    std::optional<std::string> output;
    std::optional<std::string> error;
  };
  const std::string parts =
      R"({"output":[{"content":[{"type":"output_text","text":"A"},{"type":"reasoning","text":"x"}]},)"
      R"({"content":[{"type":"other","text":"y"},{"type":"output_text","text":"B"}]}]})";
  const Case cases[] = {
      {R"({"output_text":"  hi\n"})", "hi", none()},
      {R"({"output_text":" ","output":[{"content":[{"type":"output_text","text":"z"}]}]})", none(),
       none()},
      {parts, "AB", none()},
      {R"({"output":[{"content":[{"type":"output_text","text":"A"}]}, 3]})", none(), none()},
      {R"({"output":[{"content":[{"type":"output_text"}]}]})", none(), none()},
      {R"({"error":{"message":"rate limited"}})", none(), "rate limited"},
      {R"({"error":"plain"})", none(), "plain"},
      {R"({"error":{"message":""}})", none(), ""},
      {R"({"error":{"code":1}})", none(), none()},
      {R"({"message":"top level only"})", none(), none()},
      {"[1,2]", none(), none()},
      {"not json", none(), none()},
      {"", none(), none()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(AIRelay::output(c.body), c.output);
    EXPECT_EQ(AIRelay::errorMessage(c.body), c.error);
  }
}

TEST(AIRelay, ClassifiesEventStreamLines) {
  struct Case {
    std::string line;
    Event expected;
  };
  const Case cases[] = {
      {R"(data: {"type":"response.output_text.delta","delta":" 你好"})", Event::makeText(" 你好")},
      {R"(data:{"type":"response.output_text.delta","delta":"a"})", Event::makeText("a")},
      {"data: \t{\"type\":\"response.output_text.delta\",\"delta\":\"b\"} \t", Event::makeText("b")},
      {R"(data: {"type":"response.output_text.delta","delta":""})", Event::makeOther()},
      {R"(data: {"type":"response.output_text.delta","delta":5})", Event::makeOther()},
      {R"(data: {"type":"response.completed"})", Event::makeFinished()},
      {R"(data: {"type":"response.incomplete"})", Event::makeFinished()},
      {R"(data: {"type":"response.failed","response":{"error":{"message":"boom"}}})",
       Event::makeFinished("boom")},
      {R"(data: {"type":"response.failed"})", Event::makeFinished("请求失败")},
      {R"(data: {"type":"error","message":"bad key"})", Event::makeFinished("bad key")},
      {R"(data: {"type":"error","error":{"message":"nested"}})", Event::makeFinished("nested")},
      {R"(data: {"type":"error"})", Event::makeFinished("请求失败")},
      {R"(data: {"type":"response.created"})", Event::makeOther()},
      {R"(data: {"delta":"no type"})", Event::makeOther()},
      {R"(DATA: {"type":"response.completed"})", Event::makeOther()},
      {R"(Data: {"type":"response.completed"})", Event::makeOther()},
      {R"( data: {"type":"response.completed"})", Event::makeOther()},
      {"event: response.completed", Event::makeOther()},
      {": keep-alive", Event::makeOther()},
      {"", Event::makeOther()},
      {"data: [DONE]", Event::makeOther()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(AIRelay::parse(c.line), c.expected);
  }
  EXPECT_NE(Event::makeFinished(), Event::makeFinished(""));
}

TEST(DifyWorkflow, FoldsTheUserTextBetweenTags) {
  const std::string note =
      "【这次要处理的内容】在下面 <input> 和 </input> 之间（上面说的「用户的内容 / 用户给的文字 / "
      "用户的消息」就是指它）。之后那条用户消息「根据上面提示词执行任务」只是开始信号，不是要处理的内容，"
      "不要翻译、回答或复述它，也不要复述这些要求。";
  struct Case {
    std::string system;
    std::string user;
    std::string expected;
  };
  const Case cases[] = {
      {"S", " \n\t ", "S"},
      {"", "\n", ""},
      {"", "hi", "\n\n" + note + "\n<input>\nhi\n</input>"},
      {"S ", "\n\nline 1\nline 2\n", "S \n\n" + note + "\n<input>\nline 1\nline 2\n</input>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system + "|" + c.user);
    EXPECT_EQ(DifyWorkflow::prompt(c.system, c.user), c.expected);
  }
}

TEST(DifyWorkflow, RunAndUploadRequestsAreExact) {
  const auto blocking = DifyWorkflow::request("https://svc.example", "tok", "S", "", false,
                                              "mac-0a1b2c3d", 40, std::nullopt);
  EXPECT_EQ(blocking.method, "POST");
  EXPECT_EQ(blocking.url, "https://svc.example/v1/ai/workflow");
  EXPECT_EQ(blocking.timeout, 40);
  EXPECT_EQ(blocking.headers, (std::vector<platform::HttpHeader>{
                                  {"Authorization", "Bearer tok"},
                                  {"Content-Type", "application/json"}}));
  EXPECT_EQ(json::parse(blocking.body), (json{{"inputs", {{"input_prompt", "S"}}},
                                              {"response_mode", "blocking"},
                                              {"user", "mac-0a1b2c3d"}}));

  const auto streaming = DifyWorkflow::request("https://svc.example", "tok", "S", "", true,
                                               "u", 60, std::string("file-9"));
  EXPECT_EQ(json::parse(streaming.body),
            (json{{"inputs", {{"input_prompt", "S"}}},
                  {"response_mode", "streaming"},
                  {"user", "u"},
                  {"files", json::array({{{"type", "image"},
                                          {"transfer_method", "local_file"},
                                          {"upload_file_id", "file-9"}}})}}));

  const std::string jpeg("\xff\xd8\xff\x00jpeg", 8);
  const auto upload = DifyWorkflow::uploadRequest("https://svc.example", "tok", jpeg, "u");
  EXPECT_EQ(upload.url, "https://svc.example/v1/ai/files");
  EXPECT_EQ(upload.timeout, 30);
  EXPECT_EQ(upload.body, jpeg);
  EXPECT_EQ(upload.headers,
            (std::vector<platform::HttpHeader>{{"Authorization", "Bearer tok"},
                                               {"Content-Type", "image/jpeg"},
                                               {"X-Zefra-User", "u"}}));
  EXPECT_EQ(DifyWorkflow::baseURL("https://svc.example"), "https://svc.example/v1/ai");
}

TEST(DifyWorkflow, ReadsBlockingRunsAndErrors) {
  struct Case {
    std::string body;
    std::optional<std::string> output;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {R"({"data":{"status":"succeeded","outputs":{"output":" 好的\n"}}})", "好的", none()},
      {R"({"data":{"outputs":{"output":"no status"}}})", "no status", none()},
      {R"({"data":{"status":"failed","outputs":{"output":"x"},"error":"quota"}})", none(),
       "quota"},
      {R"({"data":{"status":"succeeded","outputs":{"output":" ","text":"other"}}})", none(),
       none()},
      {R"({"data":{"status":"succeeded","outputs":{"text":"other"}}})", "other", none()},
      {R"({"data":{"status":"succeeded","outputs":{"n":1}}})", none(), none()},
      {R"({"data":{"status":"succeeded"}})", none(), none()},
      {R"({"message":""})", none(), ""},
      {R"({"message":"bad","data":{"error":"ignored"}})", none(), "bad"},
      {R"({"data":{"error":""}})", none(), none()},
      {"[]", none(), none()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(DifyWorkflow::output(c.body), c.output);
    EXPECT_EQ(DifyWorkflow::errorMessage(c.body), c.error);
  }
}

TEST(DifyWorkflow, ClassifiesEventStreamLines) {
  struct Case {
    std::string line;
    Event expected;
  };
  const Case cases[] = {
      {R"(data: {"event":"text_chunk","data":{"text":" [{"}})", Event::makeText(" [{")},
      {R"(data:{"event":"text_chunk","data":{"text":""}})", Event::makeOther()},
      {R"(data: {"event":"text_chunk"})", Event::makeOther()},
      {R"(data: {"event":"workflow_finished","data":{"status":"succeeded"}})",
       Event::makeFinished()},
      {R"(data: {"event":"workflow_finished","data":{"status":"failed"}})",
       Event::makeFinished("工作流失败")},
      {R"(data: {"event":"workflow_finished","data":{"status":"failed","error":""}})",
       Event::makeFinished("")},
      {R"(data: {"event":"workflow_finished"})", Event::makeFinished("工作流失败")},
      {R"(data: {"event":"error","message":"quota"})", Event::makeFinished("quota")},
      {R"(data: {"event":"error"})", Event::makeFinished("请求失败")},
      {R"(data: {"event":"node_started","data":{}})", Event::makeOther()},
      {R"(DATA: {"event":"workflow_finished","data":{"status":"succeeded"}})", Event::makeOther()},
      {"event: ping", Event::makeOther()},
      {"", Event::makeOther()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DifyWorkflow::parse(c.line), c.expected);
  }
}

TEST(OpenAIChat, ReasoningModelsGetEffortOthersTemperature) {
  struct Case {
    std::string model;
    double temperature;
    std::optional<std::string> effort;
    int64_t maxTokens;
    std::string expectedTail;  // the members after "model" and "messages", as JSON text
  };
  const Case cases[] = {
      {"gpt-6-luna", 0.7, none(), 800,
       R"({"max_completion_tokens":6000,"reasoning_effort":"none"})"},
      {"gpt-5.1", 0.7, none(), 9000,
       R"({"max_completion_tokens":9000,"reasoning_effort":"none"})"},
      {"gpt-5-mini", 0.7, none(), 100,
       R"({"max_completion_tokens":6000,"reasoning_effort":"minimal"})"},
      {"o3", 0.7, std::string("high"), 100,
       R"({"max_completion_tokens":6000,"reasoning_effort":"high"})"},
      {"claude", 0.333, none(), 800, R"({"max_tokens":800,"temperature":0.33})"},
      {"claude", 1, none(), 800, R"({"max_tokens":800,"temperature":1})"},
      {"claude", 0.7, std::string("low"), 5, R"({"max_tokens":5,"temperature":0.7})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    json body = OpenAIChat::body(c.model, "S", json("U"), c.temperature, c.effort, c.maxTokens);
    EXPECT_EQ(body["model"], c.model);
    EXPECT_EQ(body["messages"], json::parse(R"([{"role":"system","content":"S"},)"
                                            R"({"role":"user","content":"U"}])"));
    body.erase("model");
    body.erase("messages");
    EXPECT_EQ(body.dump(), c.expectedTail);
  }
  EXPECT_EQ(OpenAIChat::model, "gpt-6-luna");
  const json parts = json::array({{{"type", "text"}, {"text", "hi"}}});
  EXPECT_EQ(OpenAIChat::body("x", "", parts, 0, none(), 1)["messages"][1]["content"], parts);
}

TEST(OpenAIChat, ReadsTheFirstChoice) {
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"  答案\n"}},{"message":{"content":"2"}}]})", "答案"},
      {R"({"choices":[{"message":{"content":" "}}]})", ""},
      {R"({"choices":[{"message":{"content":""}}]})", none()},
      {R"({"choices":[]})", none()},
      {R"({"choices":[{"text":"no message"}]})", none()},
      {R"({"choices":[{"message":{"content":3}}]})", none()},
      {"nope", none()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(OpenAIChat::content(c.body), c.expected);
  }
}

TEST(ReplyVocabulary, RawValuesAndCyclesFollowTableOrder) {
  EXPECT_EQ(replyToneFromRaw("comfort"), ReplyTone::comfort);
  EXPECT_EQ(replyToneFromRaw("Comfort"), std::nullopt);
  EXPECT_EQ(next(ReplyTone::formal), ReplyTone::eq);
  EXPECT_EQ(next(ReplyTone::eq), ReplyTone::comfort);
  for (const auto tone : allReplyTones) EXPECT_EQ(replyToneFromRaw(rawValue(tone)), tone);
  EXPECT_EQ(replyLanguageFromRaw("auto"), ReplyLanguage::automatic);
  EXPECT_EQ(replyLanguageFromRaw("pt"), std::nullopt);
  EXPECT_EQ(next(ReplyLanguage::de), ReplyLanguage::automatic);
  EXPECT_EQ(promptName(ReplyLanguage::es), "西班牙语");
  EXPECT_EQ(promptName(ReplyLanguage::automatic), "");
  EXPECT_EQ(title(ReplyLanguage::ko), "한국어");
  for (const auto language : allReplyLanguages) {
    EXPECT_EQ(replyLanguageFromRaw(rawValue(language)), language);
  }
}

class RecordingCounters : public UsageCounters {
 public:
  using UsageCounters::count;
  void count(const Counters& counters) override { steps.push_back(counters); }
  void count(std::string_view name, int64_t amount) override {
    steps.push_back({{std::string(name), amount}});
  }
  std::vector<Counters> steps;
};

TEST(UsageCounters, NoteAICountsSuccessWithClampedMillisecondsAndFailureAlone) {
  RecordingCounters counters;
  counters.noteAI("translate", true, 1.2345);
  counters.noteAI("translate", true, 0.0004);
  counters.noteAI("style", true, 1e9);
  counters.noteAI("reply", false, 3);
  EXPECT_EQ(counters.steps,
            (std::vector<UsageCounters::Counters>{
                {{"ai.translate.ok", 1}, {"ai.translate.ms", 1234}},
                {{"ai.translate.ok", 1}, {"ai.translate.ms", 0}},
                {{"ai.style.ok", 1}, {"ai.style.ms", 600000}},
                {{"ai.reply.fail", 1}},
            }));
}

TEST(SentenceTranslationTrace, LogsEachStageWithWholeMillisecondsSinceItsStart) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::LogCapture capture;
  SentenceTranslationTrace first(clock);
  SentenceTranslationTrace second(clock);
  clock->advance(1.5);
  first.mark("AI入口");
  clock->advance(0.0029);
  second.mark("AI完成");
  EXPECT_EQ(first.id().size(), 8u);
  EXPECT_EQ(first.id().find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(first.id(), second.id());
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].area, "ime");
  EXPECT_EQ(records[0].message, "整句翻译耗时 id=" + first.id() + " 阶段=AI入口 累计=1500ms");
  EXPECT_EQ(records[1].message, "整句翻译耗时 id=" + second.id() + " 阶段=AI完成 累计=1502ms");
}

}  // namespace
}  // namespace torvik
