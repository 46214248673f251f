#include "MacApp/AskActions/MessageBridge.h"

#include "Foundation/Dispatch.h"
#include "IMECore/L10n/L10n.h"
#include "MacApp/AskAI/AskModel.h"

namespace torvik {

MessageBridge::MessageBridge(AppChannel& channel, platform::DispatchQueue* timers)
    : channel_(channel),
      timers_(timers ? *timers : platform::mainQueue()),
      self_(std::make_shared<MessageBridge*>(this)) {
  std::weak_ptr<MessageBridge*> weak = self_;
  observer_ = channel_.observeEvents([weak](const ChannelUserInfo& userInfo) {
    if (const auto self = weak.lock()) (*self)->receive(userInfo);
  });
}

MessageBridge::~MessageBridge() { channel_.unobserve(observer_); }

MessageBridge& MessageBridge::shared() {
  // The shared channel is replaced once at start-up, before the first message can be confirmed.
  static MessageBridge bridge(*AppChannel::shared());
  return bridge;
}

void MessageBridge::send(const AskAction& action, bool send, Done done) {
  const std::string id = AskModel::makeID();
  waiting_.emplace(id, std::move(done));
  channel_.post({{"cmd", "sendMessage"},
                 {"id", id},
                 {"app", action.app},
                 {"to", action.name},
                 {"text", action.text},
                 {"send", send ? "1" : "0"}});
  std::weak_ptr<MessageBridge*> weak = self_;
  timers_.asyncAfter(kTimeLimitSeconds, [weak, id] {
    const auto self = weak.lock();
    if (!self) return;
    auto& waiting = (*self)->waiting_;
    const auto found = waiting.find(id);
    if (found == waiting.end()) return;
    Done handler = std::move(found->second);
    waiting.erase(found);
    handler(false, L("输入法没有回应：请确认 Zefra 输入法在运行，并且开了「辅助功能」权限"));
  });
}

void MessageBridge::receive(const ChannelUserInfo& userInfo) {
  const auto event = userInfo.find("event");
  if (event == userInfo.end() || event->second != "messageResult") return;
  const auto message = userInfo.find("message");
  if (message == userInfo.end()) return;
  auto result = parseResult(message->second);
  if (!result) return;
  const auto found = waiting_.find(result->id);
  if (found == waiting_.end()) return;
  Done handler = std::move(found->second);
  waiting_.erase(found);
  // Never inside send(): an answer is an event, and events come from the event loop.
  handler(result->ok, std::move(result->note));
}

}  // namespace torvik
