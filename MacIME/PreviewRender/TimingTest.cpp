#include "MacIME/PreviewRender/TimingTest.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Foundation/Http.h"
#include "Foundation/Logger.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/OpenAIChat.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/L10n/HttpErrorText.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/PreviewRender/ReplyDemos.h"
#include "MacIME/ScreenContext/ScreenContext.h"
#include "ScreenCaptureKit/WindowCapture.h"
#include "Vision/TextRecognizer.h"

namespace torvik::TimingTest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMessage = "那你周六来吗？顺便聊聊";
constexpr size_t kMaxTokens = 6000;
constexpr double kStep = 0.02;
// The requests carry their own time-outs; this only keeps a run from hanging on a lost callback.
constexpr double kSafetyWait = 300;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string ms(int64_t value) { return std::to_string(value) + "ms"; }

// Runs the event loop until `done` holds; false when the safety wait ran out first.
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(kSafetyWait);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    PreviewRender::pump(kStep);
  }
  return true;
}

// The run's verdict: every failure is printed where it happens and makes the exit status 1.
// Shared with the callbacks, which could outlive a wait that gave up.
struct Outcome {
  std::shared_ptr<bool> failed = std::make_shared<bool>(false);
  void fail() const { *failed = true; }
};

void captureStage() {
  say("== 截图（真实屏幕，只计时）==");
  const auto capture = platform::WindowCapture::shared();
  if (!capture) {
    // X11 asks no permission; what can be missing is the display itself.
    say("没有可截图的 X 显示（DISPLAY），跳过");
    return;
  }
  for (int pass = 1; pass <= 3; ++pass) {
    const auto listStart = Clock::now();
    auto listing = capture->listWindows();
    const int64_t listMs = msSince(listStart);
    if (!listing) {
      say("截图失败：" + listing.error());
      return;
    }
    const platform::ListedWindow* pick = nullptr;
    for (const auto& window : listing->windows) {
      if (window.layer != 0 || !(window.frame.width() > 400) || !(window.frame.height() > 300)) {
        continue;
      }
      if (!pick || window.frame.width() * window.frame.height() >
                       pick->frame.width() * pick->frame.height()) {
        pick = &window;
      }
    }
    if (!pick) return;
    const auto grabStart = Clock::now();
    auto image = capture->grab(*pick);
    const int64_t grabMs = msSince(grabStart);
    if (!image) {
      say("截图失败：" + image.error());
      return;
    }
    say("第" + std::to_string(pass) + "次  列出窗口 " + ms(listMs) + "  截窗口 " + ms(grabMs) +
        "  (" + std::to_string(image->width()) + "x" + std::to_string(image->height()) + ")");
  }
}

struct Recognition {
  std::string_view label;
  platform::RecognitionLevel level;
};

// Tesseract has no separate language correction: the two accurate rows run the same setting,
// which still shows how much of the first run is the engine's loading.
constexpr Recognition kRecognitions[] = {
    {"OCR 精确+语言校正", platform::RecognitionLevel::accurate},
    {"OCR 精确", platform::RecognitionLevel::accurate},
    {"OCR 快速", platform::RecognitionLevel::fast},
};

// The local stage; the capture record of the whole sample, or none when the run ends here. Such an
// end is no failure of the run: what it measured so far is printed.
std::optional<ScreenCapture> localStage(QImage& working) {
  say("\n== 本地处理（仿微信窗口）==");
  const QImage image = TimingMockWindow::makeDefault().render();
  if (image.isNull()) {
    say("mock render failed");
    return std::nullopt;
  }
  auto start = Clock::now();
  const auto region = ScreenContext::chatRegion(image);
  say("裁对话区域       " + ms(msSince(start)));
  working = image;
  if (region) {
    const QImage cropped =
        image.copy(static_cast<int>(region->x), static_cast<int>(region->y),
                   static_cast<int>(region->width), static_cast<int>(region->height));
    if (!cropped.isNull()) working = cropped;
  }
  for (const auto& setting : kRecognitions) {
    for (int run = 1; run <= 2; ++run) {
      start = Clock::now();
      const auto lines = platform::recognizeTextLines(working, setting.level);
      const size_t count = lines ? lines->size() : 0;
      say(std::string(setting.label) + " 第" + std::to_string(run) + "次 " + ms(msSince(start)) +
          "（" + std::to_string(count) + " 行）");
    }
  }
  start = Clock::now();
  const auto jpeg = ScreenContext::uploadJPEG(working);
  say("压缩上传用 JPEG   " + ms(msSince(start)) + "（" +
      std::to_string((jpeg ? jpeg->size() : 0) / 1024) + "KB）");
  start = Clock::now();
  static_cast<void>(ScreenContext::scaled(working, 900));
  say("缩略图           " + ms(msSince(start)));
  auto capture = ScreenContext::makeCapture(image, true);
  if (!capture) return std::nullopt;
  return std::move(*capture);
}

MacAI::ReplyRequest replyRequest(const std::optional<std::string>& screen,
                                 const std::optional<std::string>& image) {
  return {.conversation = std::string(kMessage),
          .screen = screen,
          .image = image,
          .tone = ReplyTone::eq};
}

struct ReplyCase {
  std::string label;
  std::optional<std::string> screen;
  std::optional<std::string> image;
};

std::vector<ReplyCase> replyCases(const ScreenCapture& capture) {
  return {{"文字上下文", capture.text, std::nullopt}, {"截图", std::nullopt, capture.jpeg}};
}

void compare(const ScreenCapture& capture, int64_t n, const Outcome& outcome) {
  auto& ai = MacAI::shared();
  for (const auto& c : replyCases(capture)) {
    struct Lists {
      std::vector<int64_t> old, first, complete;
    };
    auto lists = std::make_shared<Lists>();
    for (int64_t i = 0; i < n; ++i) {
      auto finished = std::make_shared<bool>(false);
      auto start = Clock::now();
      ai.suggestReplies(replyRequest(c.screen, c.image), true, std::nullopt, std::nullopt,
                        [lists, outcome, finished, start](MacAI::RepliesResult result) {
                          if (!result) outcome.fail();
                          lists->old.push_back(msSince(start));
                          *finished = true;
                        });
      if (!waitUntil([&] { return *finished; })) outcome.fail();

      finished = std::make_shared<bool>(false);
      auto partial = std::make_shared<int64_t>(-1);
      start = Clock::now();
      MacAI::ReplyHandlers handlers;
      // The list of complete replies so far: the first one can be shown.
      handlers.onUpdate = [partial, start](const std::vector<ReplySuggestion>&) {
        if (*partial < 0) *partial = msSince(start);
      };
      handlers.completion = [lists, outcome, finished, start](MacAI::RepliesResult result) {
        if (!result) outcome.fail();
        lists->complete.push_back(msSince(start));
        *finished = true;
      };
      static_cast<void>(
          ai.streamReplies(replyRequest(c.screen, c.image), std::nullopt, std::move(handlers)));
      if (!waitUntil([&] { return *finished; })) outcome.fail();
      lists->first.push_back(*partial);
    }
    say(c.label + "：旧·看到回复(等全部) 中位 " + ms(median(lists->old)) + " " +
        listText(lists->old) + " | 新·看到第一条 中位 " + ms(median(lists->first)) + " " +
        listText(lists->first) + " · 新·三条全部 中位 " + ms(median(lists->complete)));
  }
}

void warmRecognitionStage(const QImage& working) {
  say("\n== 新流程：OCR 预热后的识别 ==");
  ScreenContext::warmUpOCR();
  const auto start = Clock::now();
  static_cast<void>(ScreenContext::recognize(working));
  say("预热后首次识别 " + ms(msSince(start)));
}

void replyStage(const ScreenCapture& capture, const Outcome& outcome) {
  auto& ai = MacAI::shared();
  for (const auto& c : replyCases(capture)) {
    for (int pass = 1; pass <= 2; ++pass) {
      ai.warmConnection();
      PreviewRender::pump(0.6);
      struct Record {
        int64_t firstReply = -1;
        int64_t englishDone = 0;
        size_t englishAnswers = 0;
        bool finished = false;
        Clock::time_point start = Clock::now();
      };
      auto record = std::make_shared<Record>();
      MacAI::ReplyHandlers handlers;
      handlers.onUpdate = [record](const std::vector<ReplySuggestion>&) {
        if (record->firstReply < 0) record->firstReply = msSince(record->start);
      };
      const std::string label = c.label;
      handlers.completion = [record, label, pass, outcome](MacAI::RepliesResult result) {
        const int64_t all = msSince(record->start);
        if (!result) outcome.fail();
        auto suggestions = result ? std::move(*result) : std::vector<ReplySuggestion>();
        if (suggestions.empty()) {
          // Nothing to time: the pass's line is the bare "0ms" of a failed request.
          outcome.fail();
          record->finished = true;
          return;
        }
        std::printf("%s 第%d次：第一条回复 %s · 三条中文全部 %s · 英文补齐 ", label.c_str(), pass,
                    ms(record->firstReply).c_str(), ms(all).c_str());
        std::fflush(stdout);
        const size_t count = suggestions.size();
        for (const auto& suggestion : suggestions) {
          MacTranslator::shared().translate(suggestion.text + " ", std::nullopt, nullptr, nullptr,
                                            [record, count](const std::optional<std::string>&) {
                                              if (++record->englishAnswers == count) {
                                                record->englishDone = msSince(record->start);
                                                record->finished = true;
                                              }
                                            });
        }
      };
      static_cast<void>(
          ai.streamReplies(replyRequest(c.screen, c.image), std::nullopt, std::move(handlers)));
      if (!waitUntil([&] { return record->finished; })) outcome.fail();
      say(ms(record->englishDone));
    }
  }
}

struct StreamCase {
  std::string_view label;
  bool text;
  bool image;
  bool english;
};

constexpr StreamCase kStreamCases[] = {
    {"预热连接后·文字上下文+英文", true, false, true},
    {"文字上下文+英文", true, false, true},
    {"文字上下文 不要英文", true, false, false},
    {"截图+英文", false, true, true},
    {"截图 不要英文", false, true, false},
    {"无上下文+英文", false, false, true},
};

// One streamed chat-completions request; false when it could not be sent, broke off or was
// answered with a status that is no success (a refused key still prints its report line).
bool stream(const std::string& base, std::string_view name,
            const std::optional<std::string>& screen, const std::optional<std::string>& image,
            bool english) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = base + "/v1/chat/completions";
  request.timeout = 60;
  const char* key = std::getenv("OPENAI_API_KEY");
  request.headers = {{"Authorization", "Bearer " + std::string(key ? key : "")},
                     {"Content-Type", "application/json"}};
  request.body = streamBody(kMessage, screen, image, english)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  struct State {
    StreamTimer timer;
    int64_t headerMs = -1;
    int64_t status = 0;
    bool done = false;
    std::optional<std::string> failure;
  };
  const platform::Logger log("timing");
  auto state = std::make_shared<State>();
  const auto start = Clock::now();
  platform::HttpStreamHandlers handlers;
  handlers.onResponse = [state, start](const platform::HttpResponse& response) {
    state->headerMs = msSince(start);
    state->status = response.status;
    return platform::StreamReading::lines;
  };
  handlers.onLine = [state, start](std::string_view line) {
    return state->timer.feed(line, msSince(start));
  };
  handlers.completion = [state, start, log, name = std::string(name)](platform::HttpResult result) {
    if (!result) {
      // The reader gets the failure's kind in the interface language; libcurl's words (host,
      // port, reason) go to the log.
      log.error("直连请求未完成 {}", platform::Public(result.error().description()));
      state->failure = httpErrorText(result.error());
    } else {
      say(streamLine(name, state->headerMs, state->timer, msSince(start)));
    }
    state->done = true;
  };
  auto task = platform::HttpClient::shared().streamTask(std::move(request), std::move(handlers));
  if (!waitUntil([&] { return state->done; })) {
    task.cancel();
    log.error("直连请求 {} s 内没有结束", platform::Public(kSafetyWait));
    state->failure = httpErrorText({platform::HttpError::Code::timedOut, {}});
  }
  if (state->failure) {
    say(std::string(name) + "：失败 " + *state->failure);
    return false;
  }
  if (state->status < 200 || state->status > 299) {
    log.error("直连请求被拒 {}", platform::Public(state->status));
    return false;
  }
  return true;
}

void streamStage(const ScreenCapture& capture, const Outcome& outcome) {
  say("\n== 模型 " + std::string(OpenAIChat::model) + " / none（流式计时）==");
  const auto configured = MacSettings::shared().d().string(std::string(kChatBaseURLKey));
  const auto base =
      AIAccess::acceptedBaseURL(configured.value_or(std::string(kDefaultChatBaseURL)), false);
  if (!base) {
    say(std::string(kChatBaseURLKey) + " 不是可用的地址（https，或本机的 http）");
    outcome.fail();
    return;
  }
  for (const auto& c : kStreamCases) {
    const auto screen = c.text ? std::optional<std::string>(capture.text) : std::nullopt;
    const auto image = c.image ? capture.jpeg : std::nullopt;
    if (!stream(*base, c.label, screen, image, c.english)) outcome.fail();
  }
}

}  // namespace

std::optional<int64_t> compareCount(const char* value) {
  if (!value) return std::nullopt;
  return PreviewRender::wholeInteger(value);
}

int64_t median(std::vector<int64_t> values) {
  if (values.empty()) return -1;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string listText(std::span<const int64_t> values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(values[i]);
  }
  return text + "]";
}

nlohmann::json streamBody(std::string_view conversation, const std::optional<std::string>& screen,
                          const std::optional<std::string>& image, bool english) {
  const ReplyContextKind kind = image                        ? ReplyContextKind::image
                                : screen && !screen->empty() ? ReplyContextKind::text
                                                             : ReplyContextKind::none;
  const std::string system = ReplyPrompt::system(ReplyTone::eq, english, 0, kind);
  // The reply road's own framing, so that both roads are timed over the same user text.
  const std::string user =
      ReplyPrompt::userMessage(conversation, screen, image.has_value(), std::nullopt, std::nullopt);
  nlohmann::json content = user;
  if (image) {
    const QByteArray encoded =
        QByteArray(image->data(), static_cast<qsizetype>(image->size())).toBase64();
    content = nlohmann::json::array(
        {{{"type", "text"}, {"text", user}},
         {{"type", "image_url"},
          {"image_url",
           {{"url", "data:image/jpeg;base64," + encoded.toStdString()}, {"detail", "high"}}}}});
  }
  return {{"model", OpenAIChat::model},
          {"messages", nlohmann::json::array({{{"role", "system"}, {"content", system}},
                                              {{"role", "user"}, {"content", content}}})},
          {"max_completion_tokens", kMaxTokens},
          {"reasoning_effort", "none"},
          {"stream", true},
          {"stream_options", {{"include_usage", true}}}};
}

int run() {
  Outcome outcome;
  const auto count = compareCount(std::getenv("TIMING_COMPARE"));
  if (count && *count < 0) {
    say("TIMING_COMPARE 不能是负数：" + std::to_string(*count));
    return 1;
  }
  captureStage();
  QImage working;
  const auto capture = localStage(working);
  if (!capture) return 0;
  const bool aiConfigured = MacAI::shared().serviceConfigured();
  if (!aiConfigured) {
    say("没有配置 AI 服务地址（设置 " + std::string(AIAccess::kBaseURLKey) + "），回复计时跳过");
    outcome.fail();
  }
  if (count) {
    say("\n== 旧 vs 新，各 " + std::to_string(*count) + " 次 ==");
    if (aiConfigured) compare(*capture, *count, outcome);
    return *outcome.failed ? 1 : 0;
  }
  warmRecognitionStage(working);
  if (aiConfigured) replyStage(*capture, outcome);
  streamStage(*capture, outcome);
  return *outcome.failed ? 1 : 0;
}

}  // namespace torvik::TimingTest
