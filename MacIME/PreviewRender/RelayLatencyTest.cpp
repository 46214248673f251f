#include "MacIME/PreviewRender/RelayLatencyTest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/Http.h"
#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/DifyWorkflow.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/SentenceTranslationTrace.h"
#include "IMECore/AI/TranslatePrompt.h"
#include "MacIME/MacServices/MacEngine.h"
#include "MacIME/MacServices/MacSettings.h"
#include "MacIME/PreviewRender/PreviewRender.h"

namespace torvik::RelayLatencyTest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWait = 40;
constexpr double kStep = 0.01;
constexpr std::array<std::string_view, 8> kTexts = {
    "有什么好玩的吗",
    "我明天下午三点到机场，你能来接我吗",
    "这个方案我觉得还可以再优化一下",
    "今天太累了，先睡了，明天再聊",
    "你吃饭了没",
    "麻烦把上周的报表发我一份，谢谢",
    "这家店的咖啡真的很好喝",
    "我们周末一起去爬山吧",
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void waitFor(const std::shared_ptr<bool>& done) {
  const auto start = Clock::now();
  while (!*done && secondsSince(start) < kWait) PreviewRender::pump(kStep);
}

double maximum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::ranges::max_element(values);
}

// The boxes of one text; an answer that comes after its wait writes only here.
struct Boxes {
  std::optional<double> firstPiece;
  int pieces = 0;
  std::optional<std::string> relay;
  std::optional<std::string> workflow;
};

}  // namespace

int run(std::span<const std::string> words) {
  std::vector<std::string> texts(words.begin(), words.end());
  if (texts.empty()) texts.assign(kTexts.begin(), kTexts.end());
  auto& ai = MacAI::shared();
  if (auto relay = AIAccess::relayOverride()) ai.setRelayBaseURL(*relay);
  std::printf("转发开着： %s  地址： %s/v1/ai/responses\n", ai.relayEnabled() ? "true" : "false",
              ai.relayBaseURL().c_str());
  std::fflush(stdout);
  const auto service = AIAccess::serviceBaseURL(MacSettings::shared().d());
  if (!ai.serviceConfigured() || !service) {
    std::printf("没有配置 AI 服务地址（设置 %s）\n", std::string(AIAccess::kBaseURLKey).c_str());
    return 1;
  }
  const std::string key = AIAccess::readToken(MacEngine::supportDir()).value_or("");
  const std::string system = TranslatePrompt::system(
      LangCode::en, LearningPair{.native = LangCode::zh, .learning = LangCode::en});
  std::vector<double> firsts;
  std::vector<double> totals;
  std::vector<double> workflows;
  int failures = 0;
  for (const auto& text : texts) {
    auto boxes = std::make_shared<Boxes>();
    auto done = std::make_shared<bool>(false);
    auto start = Clock::now();
    MacAI::ChatRequest request{.system = system, .user = text, .kind = "translate"};
    request.trace = std::make_shared<SentenceTranslationTrace>();
    request.onPartial = [boxes, start](const std::string&) {
      if (++boxes->pieces == 1) boxes->firstPiece = secondsSince(start);
    };
    ai.chat(std::move(request), [boxes, done](AIResult result) {
      if (result) boxes->relay = std::move(*result);
      *done = true;
    });
    waitFor(done);
    const double total = secondsSince(start);
    firsts.push_back(boxes->firstPiece.value_or(total));
    totals.push_back(total);
    std::printf("转发  首字 %.2fs  总 %.2fs  %d 段  %s → %s\n", boxes->firstPiece.value_or(-1),
                total, boxes->pieces, text.c_str(), boxes->relay ? boxes->relay->c_str() : "失败");
    std::fflush(stdout);
    if (!boxes->relay) ++failures;

    // Its own flag: a relay answer arriving late must not end this wait.
    done = std::make_shared<bool>(false);
    start = Clock::now();
    auto run = DifyWorkflow::request(*service, key, system, text, false, "relay-test", kWait,
                                     std::nullopt);
    run.timeout = kWait;
    platform::HttpClient::shared().dataTask(
        std::move(run), [boxes, done](platform::HttpResult result) {
          if (result) boxes->workflow = DifyWorkflow::output(result->body);
          *done = true;
        });
    waitFor(done);
    const double workflow = secondsSince(start);
    workflows.push_back(workflow);
    std::printf("Dify  总 %.2fs  %s → %s\n", workflow, text.c_str(),
                boxes->workflow ? boxes->workflow->c_str() : "失败");
    std::fflush(stdout);
    if (!boxes->workflow) ++failures;
  }
  std::printf("转发：首字中位 %.2fs 最慢 %.2fs，总耗时中位 %.2fs 最慢 %.2fs\n",
              PreviewRender::median(firsts), maximum(firsts), PreviewRender::median(totals),
              maximum(totals));
  std::printf("Dify（非流式，整句回来才显示）：总耗时中位 %.2fs 最慢 %.2fs\n",
              PreviewRender::median(workflows), maximum(workflows));
  if (failures > 0) std::printf("%d 个请求失败\n", failures);
  std::fflush(stdout);
  return failures > 0 ? 1 : 0;
}

}  // namespace torvik::RelayLatencyTest
