#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/Tests/AIServiceFixture.h"

namespace torvik {
namespace {

using nlohmann::json;
using test::AIServiceTest;
using test::Gate;
using test::runUntil;

// Messages that show what they were built from, and answer readers for flat JSON objects:
// a complete reply is a "{...}" closed in the answer, the partial reply is the text after the
// last `"text":"` not closed yet.
class ShowingReplyTexts : public ReplyTexts {
 public:
  std::string system(ReplyTone tone, bool wantEnglish, int64_t round,
                     ReplyContextKind context) const override {
    return "SYS " + std::string(rawValue(tone)) + (wantEnglish ? " en" : "") + " round " +
           std::to_string(round) + " context " + std::to_string(static_cast<int>(context));
  }
  std::string userMessage(std::string_view conversation, const std::optional<std::string>& screen,
                          bool imageAttached, const std::optional<std::string>& roles,
                          const std::optional<std::string>& lastLine) const override {
    return "USER " + std::string(conversation) + " screen=" + screen.value_or("-") +
           " image=" + (imageAttached ? "yes" : "no") + " roles=" + roles.value_or("-") +
           " last=" + lastLine.value_or("-");
  }
  std::vector<ReplySuggestion> completedReplies(std::string_view answer) const override {
    std::vector<ReplySuggestion> out;
    for (size_t open = answer.find('{'); open != std::string_view::npos;
         open = answer.find('{', open + 1)) {
      const size_t close = answer.find('}', open);
      if (close == std::string_view::npos) break;
      const json object = json::parse(answer.substr(open, close - open + 1), nullptr, false);
      if (object.is_object()) out.push_back({object.value("tag", ""), object.value("text", "")});
    }
    return out;
  }
  std::optional<std::string> partialReply(std::string_view answer) const override {
    ++partialCalls;
    const size_t lastClose = answer.rfind('}');
    const size_t start = answer.rfind("\"text\":\"");
    if (start == std::string_view::npos || (lastClose != std::string_view::npos && lastClose > start)) {
      return std::nullopt;
    }
    return std::string(answer.substr(start + 8));
  }
  std::vector<ReplySuggestion> parse(std::string_view answer) const override {
    std::vector<ReplySuggestion> out;
    size_t start = 0;
    while (start < answer.size()) {
      size_t end = answer.find('\n', start);
      if (end == std::string_view::npos) end = answer.size();
      if (end > start) out.push_back({"", std::string(answer.substr(start, end - start))});
      start = end + 1;
    }
    return out;
  }
  mutable int partialCalls = 0;
};

std::string chunk(const std::string& text) {
  return "data: " + json{{"event", "text_chunk"}, {"data", {{"text", text}}}}.dump();
}
std::string finished(const std::string& status) {
  return "data: " + json{{"event", "workflow_finished"}, {"data", {{"status", status}}}}.dump();
}

// What one reply stream handed back, in order.
struct Record {
  std::vector<std::string> events;
  std::optional<MacAI::RepliesResult> result;
  int completions = 0;
};

std::string describe(const std::vector<ReplySuggestion>& replies) {
  std::string out;
  for (const auto& r : replies) out += (out.empty() ? "" : ",") + r.tag + ":" + r.text;
  return out;
}

class RepliesTest : public AIServiceTest {
 protected:
  RepliesTest() { texts_ = std::make_shared<ShowingReplyTexts>(); }

  MacAI& replies() {
    if (!service_) {
      auto env = environment();
      env.replyTexts = texts_;
      service_ = std::make_unique<MacAI>(std::move(env));
    }
    return *service_;
  }

  ReplyTask stream(MacAI::ReplyRequest request, Record& record, bool withPartials = true,
                   std::optional<std::string> extraSystem = std::nullopt,
                   std::function<void()> onFirstUpdate = nullptr) {
    MacAI::ReplyHandlers handlers;
    if (withPartials) {
      handlers.onPartial = [&record](const std::string& text) {
        record.events.push_back("partial " + text);
      };
    }
    handlers.onUpdate = [&record, onFirstUpdate](const std::vector<ReplySuggestion>& list) {
      record.events.push_back("update " + describe(list));
      if (onFirstUpdate && list.size() == 1) onFirstUpdate();
    };
    handlers.completion = [&record](MacAI::RepliesResult result) {
      record.result = std::move(result);
      ++record.completions;
    };
    return replies().streamReplies(std::move(request), std::move(extraSystem),
                                   std::move(handlers));
  }

  void await(Record& record) {
    runUntil(loop_, [&] { return record.result.has_value(); });
    loop_.runUntilIdle();
    EXPECT_EQ(record.completions, 1);
  }

  std::shared_ptr<ShowingReplyTexts> texts_;
};

// The pieces of an answer holding three replies; the second begins like the first.
const std::vector<std::string> kThreeReplies = {
    R"([{"tag":"接梗","text":"哈哈)", R"(好"},{"tag":"关心","text":"哈)", "哈",
    R"(还好吗"},{"tag":"约","text":"周)", R"(末见"}])"};

TEST_F(RepliesTest, StreamGrowsTheListAndEndsWithTheCompletedReplies) {
  workflow = [](const httplib::Request&, httplib::Response& response) {
    std::vector<std::string> lines = {"event: ping", R"(data: {"event":"workflow_started"})"};
    for (const auto& piece : kThreeReplies) lines.push_back(chunk(piece));
    lines.push_back(chunk("\n"));  // changes no reply and no partial
    lines.push_back(finished("succeeded"));
    lines.push_back(chunk("after the end"));
    sse(response, lines);
  };
  start();

  Record record;
  stream({.conversation = "对方：周末有空吗", .tone = ReplyTone::funny, .round = 2}, record,
         true, std::string(" X"));
  await(record);
  EXPECT_EQ(record.events, (std::vector<std::string>{
                               "partial 哈哈",
                               "update 接梗:哈哈好",
                               "partial 哈哈",  // the second reply's, though equal to the first's
                               "update 接梗:哈哈好,关心:哈哈还好吗",
                               "update 接梗:哈哈好,关心:哈哈还好吗,约:周末见",
                           }));
  ASSERT_TRUE(*record.result);
  EXPECT_EQ(describe(**record.result), "接梗:哈哈好,关心:哈哈还好吗,约:周末见");
  ASSERT_EQ(counters_.steps.size(), 1u);
  EXPECT_EQ(counters_.steps[0].count("ai.reply.ok"), 1u);

  const auto sent = seen("/v1/ai/workflow");
  ASSERT_EQ(sent.size(), 1u);
  const json body = json::parse(sent[0].body);
  EXPECT_EQ(body["response_mode"], "streaming");
  EXPECT_FALSE(body.contains("files"));
  EXPECT_EQ(body["inputs"]["input_prompt"],
            DifyWorkflow::prompt("SYS funny round 2 context 0 X",
                                 "USER 对方：周末有空吗 screen=- image=no roles=- last=-"));
}

TEST_F(RepliesTest, EndingsAndFailures) {
  std::vector<std::string> answer;
  int status = 200;
  workflow = [&](const httplib::Request&, httplib::Response& response) {
    sse(response, answer);
    response.status = status;
  };
  start();

  struct Case {
    std::string name;
    std::vector<std::string> lines;
    int status;
    std::optional<std::string> replies;  // nothing: the request fails
    std::optional<AIError> error;
    UsageCounters::Counters counted;
    std::string logged;
  };
  const std::string two = R"([{"tag":"a","text":"一"},{"tag":"b","text":"二"},)";
  const Case cases[] = {
      {"plain lines, no JSON", {chunk("好的呀\n"), chunk("收到"), finished("succeeded")}, 200,
       ":好的呀,:收到", std::nullopt, {{"ai.reply.ok", 1}, {"ai.reply.ms", 0}}, ""},
      {"failure after two replies", {chunk(two), finished("failed")}, 200, "a:一,b:二",
       std::nullopt, {{"ai.reply.ok", 1}, {"ai.reply.ms", 0}}, "Dify 工作流失败 工作流失败"},
      {"failure before any text", {finished("failed")}, 200, std::nullopt, AIError::empty(),
       {{"ai.reply.fail", 1}}, "Dify 工作流失败 工作流失败"},
      {"no finishing event", {chunk(two)}, 200, "a:一,b:二", std::nullopt,
       {{"ai.reply.ok", 1}, {"ai.reply.ms", 0}}, ""},
      {"nothing at all", {finished("succeeded")}, 200, "", std::nullopt, {{"ai.reply.fail", 1}},
       ""},
      {"status 500", {chunk(two)}, 500, std::nullopt, AIError::http(500), {{"ai.reply.fail", 1}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.lines;
    status = c.status;
    counters_.steps.clear();
    Record record;
    stream({.conversation = "在吗"}, record, /*withPartials=*/false);
    await(record);
    if (c.replies) {
      ASSERT_TRUE(*record.result);
      EXPECT_EQ(describe(**record.result), *c.replies);
    } else {
      ASSERT_FALSE(*record.result);
      EXPECT_EQ(record.result->error(), *c.error);
    }
    if (c.status != 200) {
      EXPECT_TRUE(record.events.empty());
    }
    EXPECT_EQ(counters_.steps, std::vector<UsageCounters::Counters>{c.counted});
    if (!c.logged.empty()) {
      const auto messages = capture_.messages();
      EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
    }
  }
  // Without an onPartial, partial replies are never computed.
  EXPECT_EQ(texts_->partialCalls, 0);
}

TEST_F(RepliesTest, CancellingEndsTheStreamWithoutAnotherCallback) {
  Gate& rest = server_.makeGate();
  workflow = [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& s) {
      const std::string first = chunk(kThreeReplies[0]) + "\n\n" + chunk(kThreeReplies[1]) +
                                "\n\n" + chunk(kThreeReplies[2]) + "\n\n";
      s.write(first.data(), first.size());
      if (!rest.wait()) return false;
      const std::string last = chunk(kThreeReplies[3]) + "\n\n" + chunk(kThreeReplies[4]) +
                               "\n\n" + finished("succeeded") + "\n\n";
      s.write(last.data(), last.size());
      s.done();
      return true;
    });
  };
  start();

  // Cancelled from the first update, while more lines of the same chunk wait to be handled.
  Record record;
  ReplyTask task;
  task = stream({.conversation = "c"}, record, true, std::nullopt, [&] { task.cancel(); });
  runUntil(loop_, [&] { return !record.events.empty() && record.events.back().starts_with("update"); });
  rest.open();
  loop_.clock()->advance(1);
  for (int i = 0; i < 50; ++i) loop_.runUntilIdle();
  EXPECT_EQ(record.events, (std::vector<std::string>{"partial 哈哈", "update 接梗:哈哈好"}));
  EXPECT_EQ(record.completions, 0);
  EXPECT_TRUE(counters_.steps.empty());
  EXPECT_TRUE(task.isCancelled());
}

TEST_F(RepliesTest, AScreenshotIsUploadedFirstAndDecidesTheContext) {
  files = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"id":"shot-1"})", "application/json");
  };
  workflow = [](const httplib::Request&, httplib::Response& response) {
    sse(response, {chunk(R"([{"tag":"t","text":"好"}])"), finished("succeeded")});
  };
  start();

  struct Case {
    std::optional<std::string> screen;
    std::optional<std::string> image;
    std::string expectedUser;
    std::string expectedContext;
  };
  const Case cases[] = {
      {"", std::nullopt, "USER c screen=- image=no roles=R last=L", "context 0"},
      {"屏幕文字", std::nullopt, "USER c screen=屏幕文字 image=no roles=R last=L", "context 1"},
      {"屏幕文字", std::string("\xff\xd8jpeg"), "USER c screen=- image=yes roles=R last=L",
       "context 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectedContext);
    const size_t uploadsBefore = seen("/v1/ai/files").size();
    Record record;
    stream({.conversation = "c", .screen = c.screen, .image = c.image, .roles = "R",
            .lastLine = "L"},
           record);
    await(record);
    ASSERT_TRUE(*record.result);
    const auto run = seen("/v1/ai/workflow").back();
    const json body = json::parse(run.body);
    EXPECT_EQ(body["inputs"]["input_prompt"],
              DifyWorkflow::prompt("SYS eq round 0 " + c.expectedContext, c.expectedUser));
    if (c.image) {
      EXPECT_EQ(seen("/v1/ai/files").size(), uploadsBefore + 1);
      EXPECT_EQ(seen("/v1/ai/files").back().body, *c.image);
      EXPECT_EQ(body["files"][0]["upload_file_id"], "shot-1");
    } else {
      EXPECT_EQ(seen("/v1/ai/files").size(), uploadsBefore);
      EXPECT_FALSE(body.contains("files"));
    }
  }
}

TEST_F(RepliesTest, BlockingSuggestionsGoThroughChatAsKindReply) {
  workflow = [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        json{{"data", {{"status", "succeeded"}, {"outputs", {{"output", "第一条\n第二条"}}}}}}
            .dump(),
        "application/json");
  };
  start();
  ASSERT_TRUE(settings_->setBool("aiViaDify", false));
  std::optional<MacAI::RepliesResult> result;
  replies().suggestReplies({.conversation = "c", .tone = ReplyTone::formal}, true, "gpt-x",
                           std::nullopt, [&](MacAI::RepliesResult r) { result = std::move(r); });
  runUntil(loop_, [&] { return result.has_value(); });
  ASSERT_TRUE(*result);
  EXPECT_EQ(describe(**result), ":第一条,:第二条");
  const json body = json::parse(seen("/v1/ai/workflow").back().body);
  EXPECT_EQ(body["response_mode"], "blocking");
  EXPECT_EQ(body["inputs"]["input_prompt"],
            DifyWorkflow::prompt("SYS formal en round 0 context 0",
                                 "USER c screen=- image=no roles=- last=-"));
  EXPECT_TRUE(seen("/v1/ai/responses").empty());
  ASSERT_EQ(counters_.steps.size(), 1u);
  EXPECT_EQ(counters_.steps[0].count("ai.reply.ok"), 1u);
}

TEST_F(RepliesTest, ReplyEffortReadsOnlyLowAndMedium) {
  struct Case {
    std::optional<std::string> stored;
    std::string expected;
  };
  const Case cases[] = {{std::nullopt, "none"}, {"low", "low"},   {"medium", "medium"},
                        {"high", "none"},       {"none", "none"}, {"Medium", "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(absent)"));
    if (c.stored) {
      ASSERT_TRUE(settings_->setString("replyEffort", *c.stored));
    } else {
      ASSERT_TRUE(settings_->remove("replyEffort"));
    }
    EXPECT_EQ(replies().replyEffort(), c.expected);
  }
  EXPECT_EQ(replyEffortFromRaw("medium"), ReplyEffort::medium);
  EXPECT_EQ(replyEffortFromRaw("high"), std::nullopt);
}

}  // namespace
}  // namespace torvik
