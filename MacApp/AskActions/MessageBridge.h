#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "MacApp/AskAI/AskClient.h"
#include "Foundation/Dispatch.h"
#include "MacApp/Settings/AppChannel.h"

namespace torvik {

// The app's end of a chat message typed by the input method: one confirmed message goes out as
// the command "sendMessage", and the event "messageResult" with the same id answers it. Each
// request gets exactly one result: the input method's, or a failure with a fixed note when no
// answer came within the time limit; a later answer is dropped.
//
// Threads: main thread; results are delivered on the main queue, never before send() returns.
class MessageBridge {
 public:
  using Done = std::function<void(bool ok, std::string note)>;

  // The answer to one request, as the event's "message" carries it.
  struct Result {
    std::string id;
    bool ok = false;
    std::string note;
    friend bool operator==(const Result&, const Result&) = default;
  };

  static constexpr double kTimeLimitSeconds = 20;

  // A bridge over `channel` (borrowed; it must outlive the bridge), observing its events from
  // now on. The time limit runs on `timers` (borrowed; null: the main queue), which must run its
  // work on the main thread.
  explicit MessageBridge(AppChannel& channel, platform::DispatchQueue* timers = nullptr);
  ~MessageBridge();
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

  // The process's bridge over AppChannel::shared(), made on first use.
  [[nodiscard]] static MessageBridge& shared();

  // Asks the input method to type `action`'s message (its name is the recipient, its app the
  // chat application) and press Return when `send`; `done` gets the outcome.
  void send(const AskAction& action, bool send, Done done);

  // Reads an event's "message": null unless it is a JSON object with a string "id". A missing
  // or non-Boolean "ok" is false, a missing or non-string "note" empty.
  [[nodiscard]] static std::optional<Result> parseResult(std::string_view message);

 private:
  void receive(const ChannelUserInfo& userInfo);

  AppChannel& channel_;
  platform::DispatchQueue& timers_;
  uint64_t observer_ = 0;
  std::map<std::string, Done, std::less<>> waiting_;
  // Timers and event handlers hold this weakly: they find nothing once the bridge is gone.
  std::shared_ptr<MessageBridge*> self_;
};

}  // namespace torvik
