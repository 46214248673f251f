#include "MacIME/PreviewRender/ReplyModes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/AI/AIAccess.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "IMECore/AI/StyleMemory.h"
#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/PreviewRender/ReplyDemos.h"
#include "MacIME/PreviewRender/TimingTest.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik::ReplyModes {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStyleMessage = "周末团建你来吗？大家都报名了，就差你了";
constexpr int64_t kDefaultRuns = 5;

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void waitFor(const std::shared_ptr<bool>& done, double step) {
  while (!*done) PreviewRender::pump(step);
}

// Whether requests have somewhere to go; says what to set when not.
bool serviceReady() {
  if (MacAI::shared().serviceConfigured()) return true;
  say("没有配置 AI 服务地址（设置 " + std::string(AIAccess::kBaseURLKey) + "）");
  return false;
}

MacAI::ReplyRequest request(std::string conversation,
                            std::optional<std::string> screen = std::nullopt) {
  return {
      .conversation = std::move(conversation), .screen = std::move(screen), .tone = ReplyTone::eq};
}

// One blocking suggestion request: `heading` printed when it answers, then each suggestion
// through `line`. False when it failed.
bool suggest(MacAI::ReplyRequest replyRequest, const std::string& heading,
             const std::string& indent) {
  auto done = std::make_shared<bool>(false);
  auto ok = std::make_shared<bool>(false);
  MacAI::shared().suggestReplies(std::move(replyRequest), false, std::nullopt, std::nullopt,
                                 [done, ok, heading, indent](MacAI::RepliesResult result) {
                                   say(heading);
                                   if (result) {
                                     for (const auto& s : *result) {
                                       say(indent + "[" + s.tag + "] " + s.text);
                                     }
                                   }
                                   *ok = result.has_value();
                                   *done = true;
                                 });
  waitFor(done, 0.05);
  return *ok;
}

std::string quotedList(const std::vector<ReplySuggestion>& suggestions) {
  std::string text = "[";
  for (size_t i = 0; i < suggestions.size(); ++i) {
    text += (i ? ", \"" : "\"") + suggestions[i].text + "\"";
  }
  return text + "]";
}

}  // namespace

int langDemo() {
  if (!serviceReady()) return 1;
  StyleMemory::shared().applyToPrompt();
  struct Case {
    std::string_view message;
    ReplyLanguage language;
  };
  constexpr Case cases[] = {
      {"Are you coming to the team dinner on Friday? Everyone signed up already.",
       ReplyLanguage::automatic},
      {"週末の飲み会、来られそう？みんな楽しみにしてるよ", ReplyLanguage::automatic},
      {kStyleMessage, ReplyLanguage::automatic},
      {kStyleMessage, ReplyLanguage::en},
  };
  bool failed = false;
  for (const auto& c : cases) {
    ReplyPrompt::state().language = c.language;
    if (!suggest(request(std::string(c.message)),
                 "== [" + title(c.language) + "] 对方：" + std::string(c.message), "  ")) {
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

int replySpeed() {
  const char* runsText = std::getenv("RUNS");
  const int64_t runs =
      (runsText ? PreviewRender::wholeInteger(runsText) : std::nullopt).value_or(kDefaultRuns);
  if (runs < 1) {
    say("RUNS 至少是 1：" + std::to_string(runs));
    return 1;
  }
  const QImage image = MockChatWindow::makeDefault().render();
  if (image.isNull()) return 1;
  const auto capture = ScreenContext::makeCapture(image, true);
  if (!capture) return 1;
  if (!serviceReady()) return 1;
  struct Case {
    std::string label;
    bool contextSummary;
    bool shortSummary;
    std::vector<int64_t> first{};
    std::vector<int64_t> complete{};
  };
  std::vector<Case> cases = {{"长概括 +风格", true, false},
                             {"短概括 +风格", true, true},
                             {"不写概括 +风格", false, false}};
  auto& ai = MacAI::shared();
  bool failed = false;
  for (int64_t round = 0; round < runs; ++round) {
    for (auto& c : cases) {
      ReplyPrompt::state().contextSummary = c.contextSummary;
      ReplyPrompt::state().shortSummary = c.shortSummary;
      StyleMemory::shared().applyToPrompt();
      ai.warmConnection();
      PreviewRender::pump(0.5);
      const auto start = Clock::now();
      auto first = std::make_shared<int64_t>(-1);
      auto done = std::make_shared<bool>(false);
      MacAI::ReplyHandlers handlers;
      handlers.onUpdate = [first, start](const std::vector<ReplySuggestion>&) {
        if (*first < 0) *first = msSince(start);
      };
      handlers.completion = [&, first, done, start, round](MacAI::RepliesResult result) {
        const int64_t all = msSince(start);
        if (*first < 0) *first = all;
        c.first.push_back(*first);
        c.complete.push_back(all);
        if (!result) failed = true;
        if (result && round < 2) say(c.label + " " + quotedList(*result));
        *done = true;
      };
      static_cast<void>(
          ai.streamReplies(request("", capture->text), std::nullopt, std::move(handlers)));
      waitFor(done, 0.02);
    }
  }
  for (const auto& c : cases) {
    say(c.label + "：第一条 中位 " + std::to_string(TimingTest::median(c.first)) + "ms " +
        TimingTest::listText(c.first) + " · 三条全部 中位 " +
        std::to_string(TimingTest::median(c.complete)) + "ms");
  }
  return failed ? 1 : 0;
}

int styleDemo() {
  if (!serviceReady()) return 1;
  auto& memory = StyleMemory::shared();
  auto done = std::make_shared<bool>(false);
  memory.analyze([done](std::string report) {
    say("== 分析： " + report);
    *done = true;
  });
  waitFor(done, 0.05);
  say(memory.style().value_or("(无)"));
  const char* message = std::getenv("STYLE_MSG");
  const std::string text = message ? message : std::string(kStyleMessage);
  ReplyPrompt::state().speakerStyle = std::nullopt;
  ReplyPrompt::state().speakerSamples.clear();
  bool ok = suggest(request(text), "== 不带风格", "");
  memory.applyToPrompt();
  ok = suggest(request(text),
               "== 带我的风格（示例 " + std::to_string(ReplyPrompt::state().speakerSamples.size()) +
                   " 条）",
               "") &&
       ok;
  return ok ? 0 : 1;
}

}  // namespace torvik::ReplyModes
