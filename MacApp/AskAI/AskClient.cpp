#include "MacApp/AskAI/AskClient.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Foundation/Clock.h"
#include "IMECore/AI/AIRelay.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/WireJSON.h"
#include "IMECore/L10n/HttpErrorText.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {

namespace {

constexpr std::string_view kPromptLines =
    "你是「Zefra翻译输入法」里的 AI 助手。用户正在别的软件里打字，随手问你一个问题，想马上得到答案，"
    "不用切到别的 AI 软件。\n"
    "- 用提问的语言回答（中文问就用中文答）。\n"
    "- 先直接给答案或结论，需要时再补充两三点；一般 200 字以内，用户要求详细才展开。\n"
    "- 用 Markdown 排版，窗口能正确显示标题、列表、加粗、表格、代码块、引用：对比几样东西的数据（价格、"
    "参数）用表格，代码放代码块；短答案就直接一两句，别为了排版硬加标题。\n"
    "- 用户要做网页、页面、小工具、小游戏、图表演示时：给一份完整的单文件 H5 网页（CSS、JS 都写在里面，"
    "需要的库用 CDN 引），放在一个 ```html 代码块里（```html 单独占一行），窗口会直接把它运行出来给用户看。"
    "按 H5 移动端优先写：带 "
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "，宽度用百分比 / max-width 自适应（预览框宽约 400～700 像素，用户也可能拉宽或在手机上打开）；"
    "高度由内容决定——不要用 100vh、height:100% 把页面撑满整屏，也不要把内容在整屏里垂直居中，"
    "body 留 12～16px 内边距，内容从顶部开始排；代码前后各用一两句话说明，这种不受字数限制。"
    "要改之前的网页时，同样给改好后的完整 HTML。\n"
    "- 需要实时信息（天气、新闻、价格等）时，后台会先联网查好再交给你；没查到的就坦白说没查到，"
    "给出用得上的常识或建议，不要编数字。\n"
    "- 现在是 ";

constexpr std::array<std::string_view, 7> kWeekdays = {"星期日", "星期一", "星期二", "星期三",
                                                       "星期四", "星期五", "星期六"};

std::string textMember(const wire::Json& object, std::string_view key) {
  const auto* value = wire::stringMember(object, key);
  return value ? *value : std::string();
}

// The zone's IANA name: TZ when it names one, else the target of /etc/localtime.
std::string systemZoneName() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (!name.empty() && !name.starts_with('/')) return std::string(name);
  }
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
  if (!error) {
    if (const size_t at = target.find("zoneinfo/"); at != std::string::npos) {
      return target.substr(at + 9);
    }
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (std::getline(file, line) && !line.empty()) return line;
  return "UTC";
}

}  // namespace

// What one question carries along its roads.
struct AskClient::Question {
  std::string system;
  std::vector<AskMessage> messages;
  std::string source;
  std::string user;  // the flattened conversation, once a fallback road needs it
  Partial onPartial;
  Completion completion;

  void finish(Result result) {
    if (completion) std::exchange(completion, nullptr)(std::move(result));
  }
};

AskClient::AskClient(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = platform::Clock::system();
}

std::shared_ptr<AskClient> AskClient::make(Environment environment) {
  return std::shared_ptr<AskClient>(new AskClient(std::move(environment)));
}

platform::HttpClient& AskClient::http() const {
  return environment_.http ? *environment_.http : platform::HttpClient::shared();
}

bool AskClient::viaWorkflow() const {
  return environment_.settings && environment_.settings->boolean("aiViaDify");
}

void AskClient::ask(std::string system, std::vector<AskMessage> messages, std::string source,
                    Partial onPartial, Completion completion) {
  auto question = std::make_shared<Question>(Question{std::move(system), std::move(messages),
                                                      std::move(source), {}, std::move(onPartial),
                                                      std::move(completion)});
  const auto base = environment_.baseURL ? environment_.baseURL() : std::nullopt;
  if (viaWorkflow() || !base) {
    fallback(std::move(question));
    return;
  }
  wire::Json messagesJson = wire::Json::array();
  for (const auto& message : question->messages) {
    messagesJson.push_back({{"role", message.role}, {"content", message.content}});
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = *base + std::string(kAskPath);
  request.timeout = kAskTimeout;
  request.setHeader("Authorization",
                    "Bearer " + (environment_.token ? environment_.token() : std::string()));
  request.setHeader("Content-Type", "application/json");
  request.setHeader("X-Zefra-Device", environment_.deviceID ? environment_.deviceID() : "");
  request.setHeader("X-Zefra-Source", question->source);
  request.body =
      wire::dump({{"messages", std::move(messagesJson)}, {"instructions", question->system}});
  http().dataTask(std::move(request), [self = shared_from_this(),
                                       question](platform::HttpResult result) mutable {
    if (result && result->status == 200) {
      if (auto answer = answerFromReply(result->body)) {
        question->finish(std::move(*answer));
        return;
      }
    }
    self->fallback(std::move(question));
  });
}

std::optional<AskClient::Answer> AskClient::answerFromReply(std::string_view body) {
  const auto reply = wire::object(body);
  if (!reply) return std::nullopt;
  const auto* text = wire::stringMember(*reply, "reply");
  if (!text) return std::nullopt;
  const auto trimmed = text::trimWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  Answer answer;
  answer.text = std::string(trimmed);
  if (const auto* tool = wire::stringMember(*reply, "tool")) {
    if (*tool == "search") {
      answer.toolLabel = L("联网搜索");
    } else if (*tool == "monid") {
      answer.toolLabel = L("用了工具：%@", textMember(*reply, "tool_name"));
    }
  }
  for (const auto* source : wire::objectsMember(*reply, "sources")) {
    const auto* url = wire::stringMember(*source, "url");
    if (!url || url->empty()) continue;
    answer.sources.push_back({textMember(*source, "title"), *url});
  }
  for (const auto* action : wire::objectsMember(*reply, "actions")) {
    const auto* type = wire::stringMember(*action, "type");
    if (!type) continue;
    answer.actions.push_back({*type, textMember(*action, "name"), textMember(*action, "text"),
                              textMember(*action, "app")});
  }
  return answer;
}

std::string AskClient::flatten(std::span<const AskMessage> messages) {
  if (messages.empty()) return "";
  if (messages.size() == 1) return messages.front().content;
  std::string text = "之前的对话：\n";
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += messages[i].role == "user" ? "用户：" : "AI：";
    text += messages[i].content;
  }
  text += "\n\n用户现在接着问：";
  text += messages.back().content;
  return text;
}

void AskClient::fallback(std::shared_ptr<Question> question) {
  if (environment_.count) environment_.count("ask.fallback");
  question->user = flatten(question->messages);
  if (viaWorkflow()) {
    workflow(std::move(question));
  } else {
    stream(std::move(question));
  }
}

void AskClient::stream(std::shared_ptr<Question> question) {
  const std::string base =
      environment_.baseURL ? environment_.baseURL().value_or("") : std::string();
  auto request = AIRelay::request(base, environment_.token ? environment_.token() : "",
                                  question->system, question->user, true, kMaxOutputTokens,
                                  kStreamTimeout);
  // What the stream has said so far; shared by the handlers, all on the main queue.
  struct Progress {
    std::string text;
    bool statusOK = false;
    bool finished = false;
    bool failed = false;
    std::optional<double> lastPartial;
  };
  auto progress = std::make_shared<Progress>();
  platform::HttpStreamHandlers handlers;
  handlers.onResponse = [progress](const platform::HttpResponse& head) {
    progress->statusOK = head.status == 200;
    return progress->statusOK ? platform::StreamReading::lines : platform::StreamReading::stop;
  };
  handlers.onLine = [progress, question,
                     clock = environment_.clock](std::string_view line) {
    const auto event = AIRelay::parse(line);
    switch (event.kind) {
      case AIStreamEvent::Kind::text: {
        progress->text += event.text;
        const double now = clock->monotonic();
        if (!progress->lastPartial || now - *progress->lastPartial > kPartialInterval) {
          progress->lastPartial = now;
          if (question->onPartial) question->onPartial(progress->text);
        }
        return true;
      }
      case AIStreamEvent::Kind::finished:
        progress->finished = true;
        progress->failed = event.error.has_value();
        return false;
      case AIStreamEvent::Kind::other:
        return true;
    }
    return true;
  };
  handlers.completion = [self = shared_from_this(), progress,
                         question](platform::HttpResult result) mutable {
    if (result && progress->statusOK && progress->finished && !progress->failed) {
      const auto trimmed = text::trimWhitespaceAndNewlines(progress->text);
      if (!trimmed.empty()) {
        question->finish(Answer{.text = std::string(trimmed)});
        return;
      }
    }
    self->workflow(std::move(question));
  };
  http().streamTask(std::move(request), std::move(handlers));
}

void AskClient::workflow(std::shared_ptr<Question> question) {
  const std::string base =
      environment_.baseURL ? environment_.baseURL().value_or("") : std::string();
  auto request = DifyWorkflow::request(base, environment_.token ? environment_.token() : "",
                                       question->system, question->user, false, kWorkflowUser,
                                       kWorkflowTimeout, std::nullopt);
  http().dataTask(std::move(request), [question](platform::HttpResult result) {
    if (!result) {
      question->finish(std::unexpected(std::move(result.error())));
      return;
    }
    if (result->status == 200) {
      if (auto text = DifyWorkflow::output(result->body)) {
        question->finish(Answer{.text = std::move(*text)});
        return;
      }
    }
    question->finish(std::unexpected(platform::HttpError{
        platform::HttpError::Code::badServerResponse,
        "workflow status " + std::to_string(result->status)}));
  });
}

std::string AskClient::systemPrompt(const std::tm& local, std::string_view zone) {
  char date[64];
  std::snprintf(date, sizeof date, "%d年%d月%d日 ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  char time[16];
  std::snprintf(time, sizeof time, " %02d:%02d", local.tm_hour, local.tm_min);
  std::string prompt(kPromptLines);
  prompt += date;
  prompt += kWeekdays[static_cast<size_t>(local.tm_wday) % kWeekdays.size()];
  prompt += time;
  prompt += "（";
  prompt += zone;
  prompt += "）。";
  return prompt;
}

std::string AskClient::systemPrompt() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  (void)torvik::platform::currentLocalTime(now, local);
  return systemPrompt(local, systemZoneName());
}

std::string AskClient::failureDescription(const platform::HttpError& error) {
  // An address that cannot be used is a service never set up, as far as the user can tell.
  if (error.code == platform::HttpError::Code::invalidURL) return L("AI 服务未设置");
  return httpErrorText(error);
}

}  // namespace torvik
