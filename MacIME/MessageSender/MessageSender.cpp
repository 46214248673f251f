#include "MacIME/MessageSender/MessageSender.h"

#include <algorithm>

#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Without white space (Unicode's), letters lower-cased.
std::string normalised(std::string_view text) {
  std::u32string kept;
  for (char32_t c : text::scalars(text)) {
    if (!text::isWhitespaceScalar(c)) kept.push_back(c);
  }
  return lower(text::utf8(kept));
}

// The first `limit` characters of `text`, its line breaks as spaces.
std::string shortSeen(std::string_view seen, size_t limit) {
  std::string flat = MessageSender::oneLine(seen);
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  return text::characterPrefix(flat, static_cast<int64_t>(limit));
}

}  // namespace

struct MessageSender::Run {
  Target target;
  std::string title;  // the target's title in the interface language
  std::string to;
  std::string text;
  bool send = false;
  bool check = false;
  Window window;
  Done done;
  void finish(bool ok, std::string note) {
    if (!done) return;
    auto call = std::move(done);
    done = nullptr;
    call(ok, std::move(note));
  }
};

MessageSender::MessageSender(Environment environment) : environment_(std::move(environment)) {}

MessageSender::~MessageSender() { *alive_ = false; }

std::optional<MessageSender::Target> MessageSender::target(std::string_view app) {
  const std::string name = lower(app);
  if (name.empty() || name == "wechat" || name == "weixin" || name == "微信") {
    return Target{{"wechat", "WeChat", "weixin"}, "微信", Key::search};
  }
  if (name == "lark" || name == "feishu" || name == "飞书") {
    return Target{{"feishu", "bytedance-feishu", "lark"}, "飞书", Key::quickSwitch};
  }
  return std::nullopt;
}

bool MessageSender::titleMatches(std::string_view name, std::string_view seen) {
  const std::string wanted = normalised(name);
  return !wanted.empty() && normalised(seen).find(wanted) != std::string::npos;
}

std::string MessageSender::oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back(' ');
      ++i;
    } else if (text[i] == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void MessageSender::run(std::string_view app, std::string_view to, std::string_view text, bool send,
                        Done done) {
  auto run = std::make_shared<Run>();
  run->done = std::move(done);
  run->to = std::string(text::trimWhitespaceAndNewlines(to));
  run->text = std::string(text::trimWhitespaceAndNewlines(text));
  if (run->to.empty() || run->text.empty()) return run->finish(false, L("没说清发给谁、发什么"));
  Desktop& desktop = *environment_.desktop;
  if (!desktop.keysAllowed()) {
    return run->finish(false,
                       L("要先让 Zefra 输入法能向其他程序发按键（需要 X11 桌面的 XTest 扩展）"));
  }
  auto found = target(app);
  if (!found) {
    desktop.copy(run->text);
    return run->finish(false, L("这个软件还不能自动发：话已经复制好了，粘贴给「%@」就行", run->to));
  }
  run->target = std::move(*found);
  run->title = L(run->target.title);
  const auto window = desktop.findWindow(run->target.programs);
  if (!window) return run->finish(false, L("没找到%@", run->title));
  run->check = desktop.screenCaptureAllowed();
  run->send = send && run->check;
  log("问 AI 发消息：" + run->title + "，" + (run->send ? "发送" : "只填好") +
      (run->check ? "" : "（没有屏幕录制权限，核对不了）"));
  if (!desktop.activate(*window)) return run->finish(false, L("打不开%@", run->title));
  run->window = *window;
  step(0.9, run, &MessageSender::openSearch);
}

void MessageSender::step(double delay, std::shared_ptr<Run> run,
                         void (MessageSender::*next)(std::shared_ptr<Run>)) {
  platform::mainQueue().asyncAfter(delay, [this, alive = alive_, run, next] {
    if (!*alive) return run->finish(false, std::string());
    (this->*next)(run);
  });
}

bool MessageSender::frontIs(const Run& run) {
  const auto active = environment_.desktop->activeWindow();
  return active && active->pid == run.window.pid;
}

bool MessageSender::key(const Run& run, Key key) {
  // A key goes only to the window checked, and only while it is still the active one.
  return frontIs(run) && environment_.desktop->post(key);
}

void MessageSender::openSearch(std::shared_ptr<Run> run) {
  if (!key(*run, run->target.searchKey))
    return run->finish(false, L("%@没到最前面，没发", run->title));
  step(0.4, run, &MessageSender::typeContact);
}

void MessageSender::typeContact(std::shared_ptr<Run> run) {
  if (!key(*run, Key::selectAll) || !environment_.desktop->commit(run->window, run->to)) {
    return run->finish(false, L("%@没在最前面了，没发", run->title));
  }
  step(1.3, run, &MessageSender::openMatch);
}

void MessageSender::openMatch(std::shared_ptr<Run> run) {
  if (!key(*run, Key::returnKey)) return run->finish(false, L("%@没在最前面了，没发", run->title));
  step(1.0, run, &MessageSender::verify);
}

void MessageSender::verify(std::shared_ptr<Run> run) {
  if (!run->check) return verified(run, true, std::string());
  environment_.desktop->readTitle(
      run->window, [this, alive = alive_, run](std::optional<std::string> seen) {
        if (!*alive) return run->finish(false, std::string());
        const bool ok = seen && titleMatches(run->to, *seen);
        log(std::string("问 AI 发消息：核对聊天对象 ") + (ok ? "对上了" : "对不上"));
        verified(run, ok, seen ? shortSeen(*seen, 40) : L("找不到窗口"));
      });
}

void MessageSender::verified(std::shared_ptr<Run> run, bool ok, std::string seen) {
  if (!ok) {
    key(*run, Key::escape);
    return run->finish(false,
                       L("打开的聊天对不上「%@」（看到的是「%@」），没填也没发", run->to, seen));
  }
  if (!frontIs(*run) || !environment_.desktop->commit(run->window, oneLine(run->text))) {
    return run->finish(false, L("%@没在最前面了，没发", run->title));
  }
  if (run->send) {
    step(0.35, run, &MessageSender::pressSend);
  } else if (run->check) {
    run->finish(true, L("已打开和「%@」的聊天并填好，按回车就发出", run->to));
  } else {
    run->finish(true, L("已填好没发：没有屏幕录制权限，核对不了聊天对象，请看一眼再按回车"));
  }
}

void MessageSender::pressSend(std::shared_ptr<Run> run) {
  if (!key(*run, Key::returnKey)) {
    return run->finish(false, L("已填好，但%@没在最前面了，没按发送", run->title));
  }
  run->finish(true, L("已发给「%@」（%@）", run->to, run->title));
}

}  // namespace torvik
