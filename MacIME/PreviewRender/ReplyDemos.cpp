#include "MacIME/PreviewRender/ReplyDemos.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "IMECore/AI/ChatRoles.h"
#include "IMECore/AI/MacAI.h"
#include "IMECore/AI/MacTranslator.h"
#include "IMECore/AI/ReplyPrompt.h"
#include "MacIME/Panels/QtTextMeasurer.h"
#include "MacIME/Panels/ReplyModel.h"
#include "MacIME/Panels/ReplyWidget.h"
#include "MacIME/PreviewRender/MockChatWindows.h"
#include "MacIME/PreviewRender/PreviewRender.h"
#include "MacIME/ScreenContext/ScreenContext.h"

namespace torvik::PreviewRender {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStep = 0.05;
constexpr double kRequestWait = 60;
constexpr std::string_view kMessage = "那你周六来吗？顺便聊聊";
constexpr std::string_view kDefaultModel = "gpt-6-luna";

void makeFolder(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
}

// Runs the event loop in short steps until `done` is set or `seconds` have passed.
void waitFor(const std::shared_ptr<bool>& done, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!*done && Clock::now() < deadline) pump(kStep);
}

int64_t millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string environment(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

std::string speakerText(const std::optional<ChatTurn>& turn) {
  return turn ? std::string(rawValue(turn->speaker)) : std::string("-");
}

}  // namespace

std::string modelVerdict(std::string_view answer) {
  const auto key = answer.find("\"last\"");
  if (key == std::string_view::npos) return "?";
  const std::string_view after = answer.substr(key + 6);
  const auto me = after.find("\"我\"");
  const auto them = after.find("\"对方\"");
  return (me != std::string_view::npos && (them == std::string_view::npos || me < them)) ? "我"
                                                                                       : "对方";
}

std::optional<std::set<int64_t>> caseFilter(const char* value) {
  if (!value) return std::nullopt;
  std::set<int64_t> cases;
  const std::string_view text(value);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (const auto number = wholeInteger(piece)) cases.insert(*number);
  }
  return cases;
}

std::optional<int64_t> wholeInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t number = 0;
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  return negative ? -number : number;
}

int contextDemo(const std::filesystem::path& dir) {
  return contextDemo(dir, MockChatWindow::makeDefault().render());
}

int contextDemo(const std::filesystem::path& dir, const QImage& image) {
  makeFolder(dir);
  if (image.isNull()) return 1;
  writePNG(image, dir / "mock_chat.png");
  const auto capture = ScreenContext::makeCapture(image, true);
  if (!capture) {
    say("ocr failed");
    return 1;
  }
  const std::string crop =
      capture->cropped ? "只留对话区 " + std::to_string(capture->image.width()) + "x" +
                             std::to_string(capture->image.height()) + "（原图 " +
                             std::to_string(image.width()) + "x" +
                             std::to_string(image.height()) + "）"
                       : std::string("没裁");
  const size_t jpegBytes = capture->jpeg ? capture->jpeg->size() : 0;
  say("=== 裁剪：" + crop + " · OCR " + std::to_string(capture->lines) + " 行 · 截图 JPEG " +
      std::to_string(jpegBytes / 1024) + "KB ===\n" + capture->text + "\n");
  writePNG(capture->image, dir / "mock_chat_cropped.png");

  auto& ai = MacAI::shared();
  const std::string model = environment("REPLY_MODEL", std::string(kDefaultModel));
  const std::string effort = environment("REPLY_EFFORT", ai.replyEffort());
  const auto filter = caseFilter(std::getenv("REPLY_CASES"));
  struct Case {
    std::string name;
    std::string message;
    std::optional<std::string> screen;
    std::optional<std::string> image;
  };
  const std::vector<Case> cases = {
      {"复制消息 · 无上下文", std::string(kMessage), std::nullopt, std::nullopt},
      {"复制消息 · 本地文字", std::string(kMessage), capture->text, std::nullopt},
      {"复制消息 · 截图", std::string(kMessage), std::nullopt, capture->jpeg},
      {"输入框点击(不指定) · 本地文字", "", capture->text, std::nullopt},
      {"输入框点击(不指定) · 截图", "", std::nullopt, capture->jpeg},
  };
  // Shared with the completions, which may come after their wait gave up.
  auto failed = std::make_shared<bool>(false);
  for (size_t i = 0; i < cases.size(); ++i) {
    if (filter && !filter->contains(static_cast<int64_t>(i))) continue;
    const Case& c = cases[i];
    auto done = std::make_shared<bool>(false);
    const auto start = Clock::now();
    MacAI::ReplyRequest request{
        .conversation = c.message, .screen = c.screen, .image = c.image, .tone = ReplyTone::eq};
    ai.suggestReplies(std::move(request), false, model, effort,
                      [done, failed, start, model, effort,
                       name = c.name](MacAI::RepliesResult result) {
                        say("=== " + model + "/" + effort + " · " + name + " · " +
                            std::to_string(millisecondsSince(start)) + "ms ===");
                        if (!result) {
                          *failed = true;
                          say("error " + result.error().message());
                        } else {
                          for (const auto& suggestion : *result) {
                            say("[" + suggestion.tag + "] " + suggestion.text);
                          }
                        }
                        *done = true;
                      });
    waitFor(done, kRequestWait);
    if (!*done) *failed = true;
  }

  ReplyModel panel;
  panel.setSourceTitle("聊天窗口");
  panel.setContextNote("已参考聊天窗口（本地识别 " + std::to_string(capture->lines) +
                       " 行，只发文字）");
  panel.setContextBusy(false);
  panel.setContextText(capture->text);
  panel.setContextThumbnail(capture->thumbnail);
  panel.setContextExpanded(true);
  panel.setItems({ReplySuggestion{
      "确认去", "来呀，晚上七点老地方对吧，到时候正好跟你聊聊面试的事。", ""}});
  panel.setPhase(ReplyModel::Phase::results());
  // This panel starts as its one-line capsule; the picture is of the opened panel.
  panel.setCollapsed(false);
  ReplyWidget view(panel, QtTextMeasurer::shared());
  render(view, dir / "reply_expanded.png");
  return *failed ? 1 : 0;
}

int rolesDemo(const std::filesystem::path& dir) {
  makeFolder(dir);
  const auto filter = caseFilter(std::getenv("ROLE_CASES"));
  const bool askModel = environment("ROLE_MODEL", "") != "0";
  // Mode name → (right, asked); completions that arrive after their wait still count.
  auto tally = std::make_shared<std::map<std::string, std::pair<int64_t, int64_t>>>();
  int64_t judged = 0;
  int64_t right = 0;
  // A scenario skipped unread, or a request failed; shared with completions that come late.
  auto failed = std::make_shared<bool>(false);
  const auto& scenarios = RoleScenario::all();
  for (size_t j = 0; j < scenarios.size(); ++j) {
    if (filter && !filter->contains(static_cast<int64_t>(j))) continue;
    const RoleScenario& scenario = scenarios[j];
    const QImage image = RoleMockWindow{scenario}.render();
    if (image.isNull()) {
      *failed = true;
      continue;
    }
    writePNG(image, dir / ("roles_" + std::to_string(j) + ".png"));
    const auto text = ScreenContext::makeCapture(image, true);
    if (!text) {
      *failed = true;
      continue;
    }
    const auto shot = ScreenContext::makeCapture(image, false);
    say("  耗时 文字模式：" + text->timings + " · 截图模式：" + (shot ? shot->timings : "-"));

    std::vector<std::string> mine;
    if (scenario.mineKnown) {
      for (const auto& message : scenario.messages) {
        if (message.mine) mine.push_back(message.text);
      }
    }
    const auto turns1 = ChatRoles::turns(text->layout, mine, scenario.draft);
    const auto turns2 =
        ChatRoles::turns(shot ? shot->layout : std::vector<ScreenLine>{}, mine, scenario.draft);
    const auto last1 = ChatRoles::last(turns1);
    const auto last2 = ChatRoles::last(turns2);
    const bool truthMine = scenario.messages.back().mine;
    const ChatSpeaker truth = truthMine ? ChatSpeaker::me : ChatSpeaker::them;
    const std::string truthText = truthMine ? "我" : "对方";
    const bool confident1 = ChatRoles::confident(turns1);
    const bool scoredRight = !confident1 || (last1 && last1->speaker == truth);
    ++judged;
    if (scoredRight) ++right;
    say("=== [" + std::to_string(j) + "] " + scenario.name + " · 最后一条是" + truthText +
        " · 本地判断：" + speakerText(last1) + "（快速识别：" + speakerText(last2) + "）" +
        (confident1 ? "" : "（不够把握，不用）") + " " + (scoredRight ? "✓" : "✗"));
    say(ChatRoles::transcript(turns1, 2400));
    if (!askModel) continue;

    const bool confident2 = ChatRoles::confident(turns2);
    std::vector<ChatTurn> recent(turns2.end() - std::min<ptrdiff_t>(12, std::ssize(turns2)),
                                 turns2.end());
    struct Mode {
      std::string name;
      ReplyContextKind kind;
      std::optional<std::string> screen;
      std::optional<std::string> image;
      std::optional<std::string> roles;
      std::optional<std::string> lastLine;
    };
    const std::vector<Mode> modes = {
        {"文字·旧（位置）", ReplyContextKind::text, text->text, std::nullopt, std::nullopt,
         std::nullopt},
        {"文字·新（标说话人）", ReplyContextKind::text,
         confident1 ? ChatRoles::transcript(turns1, 2400) : text->text, std::nullopt,
         std::nullopt, confident1 ? ChatRoles::lastLine(turns1) : std::nullopt},
        {"截图·旧", ReplyContextKind::image, std::nullopt, text->jpeg, std::nullopt,
         std::nullopt},
        {"截图·新（附本地判断）", ReplyContextKind::image, std::nullopt, text->jpeg,
         confident2 ? std::optional<std::string>(ChatRoles::transcript(recent, 900))
                    : std::nullopt,
         confident2 ? ChatRoles::lastLine(turns2) : std::nullopt},
    };
    for (const auto& mode : modes) {
      const bool withImage = mode.kind == ReplyContextKind::image;
      const std::string user =
          ReplyPrompt::userMessageBody("", withImage ? std::nullopt : mode.screen, withImage,
                                       mode.roles, mode.lastLine) +
          ReplyPrompt::languageReminder() +
          "\n\n（测试：JSON 里另加一个字段 \"last\"，填「我」或「对方」，表示你判断最后一条消息是谁发的）";
      auto done = std::make_shared<bool>(false);
      MacAI::ChatRequest request{
          .system = ReplyPrompt::system(ReplyTone::eq, false, 0, mode.kind, std::nullopt),
          .user = user,
          .imageJPEG = mode.image,
          .kind = "chat"};
      MacAI::shared().chat(
          std::move(request), [done, failed, tally, truthText, name = mode.name](AIResult result) {
            const std::string answer = result ? *result : std::string();
            const std::string verdict = modelVerdict(answer);
            const bool correct = verdict == truthText;
            auto& entry = (*tally)[name];
            entry.first += correct ? 1 : 0;
            entry.second += 1;
            const auto replies = ReplyPrompt::parse(answer);
            say("  " + name + "：模型判断最后一条是「" + verdict + "」" + (correct ? "✓" : "✗") +
                " · 第一条：" + (replies.empty() ? std::string("(无)") : replies.front().text));
            // Without it a refused or unreachable service reads like a model's wrong answer.
            if (!result) {
              *failed = true;
              say("    error " + result.error().message());
            }
            *done = true;
          });
      waitFor(done, kRequestWait);
      if (!*done) *failed = true;
    }
  }
  say("\n本地判断最后一条：" + std::to_string(right) + "/" + std::to_string(judged));
  for (const auto& [name, counts] : *tally) {
    say("模型 " + name + "：" + std::to_string(counts.first) + "/" + std::to_string(counts.second));
  }
  return *failed ? 1 : 0;
}

std::optional<std::string> translateSync(std::string_view text) {
  auto result = std::make_shared<std::optional<std::string>>();
  auto done = std::make_shared<bool>(false);
  MacTranslator::shared().translate(text, std::nullopt, nullptr, nullptr,
                                    [result, done](std::optional<std::string> translation) {
                                      if (*done) return;
                                      *result = std::move(translation);
                                      *done = true;
                                    });
  waitFor(done, 20);
  const std::optional<std::string> answer = *result;
  // A late answer is dropped.
  *done = true;
  return answer;
}

}  // namespace torvik::PreviewRender
