#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/Clock.h"
#include "Foundation/Dispatch.h"
#include "Foundation/SettingsStore.h"
#include "MacIME/MacServices/AppEventSink.h"

namespace torvik {

// The text of a command's entries: "cmd" holds the command's name, further keys its arguments.
using AppBridgeUserInfo = std::map<std::string, std::string, std::less<>>;

// The wire between the input method and the companion app: it delivers the companion app's
// commands and carries the input method's events (as the process's AppEventSink). A channel
// hands on only commands that it has checked come from the companion app itself.
//
// Threads: main thread.
class AppBridgeChannel : public AppEventSink {
 public:
  using CommandHandler = std::function<void(const AppBridgeUserInfo&)>;
  // From now on, every accepted command goes to `handler` on the main thread, in arrival order.
  virtual void listen(CommandHandler handler) = 0;
};

// The input method's end of the channel to the companion app: it carries out the app's commands
// and answers some of them with events (app-bridge-protocol.md beside this file lists them),
// posts every event the input method sends, and writes its permission state into the shared
// settings every ten seconds ("status.screenCapture", "status.accessibility",
// "status.updatedAt"), posting "status" each time. The status keys are written on a queue of
// their own: every write of the settings file flushes it to disk, which a busy disk can hold up
// for a second, and the main thread serves the keys typed meanwhile.
//
// Commands act on the process's shared services (settings, engine host, custom phrases, the
// active controller, the seams of the features beside them). A command whose name is not one of
// the twelve, exactly as written, is ignored without an answer or a log line.
//
// Threads: main thread; delayed steps and the status timer run on the main queue, the status
// keys are written on the status queue.
namespace AppBridge {

inline constexpr std::string_view commandName = "com.brovant.zefra.command";
inline constexpr std::string_view eventName = "com.brovant.zefra.event";
// Seconds between two status reports.
inline constexpr double kStatusInterval = 10.0;

struct Options {
  // Null: the session bus, answering only the program at CompanionApp::path().
  std::shared_ptr<AppBridgeChannel> channel = nullptr;
  // Where the status keys go and the settings commands read; null: MacSettings' store.
  std::shared_ptr<platform::SettingsStore> settings = nullptr;
  // The time of "status.updatedAt"; null: the system clock.
  std::shared_ptr<const platform::Clock> clock = nullptr;
  // Where the status keys are written; null: a serial queue of the bridge's own.
  std::shared_ptr<platform::DispatchQueue> statusQueue = nullptr;
};

// Starts the bridge once per process; later calls do nothing. In this order: installs the
// channel as the event sink, reports the status, starts the 10 s status timer, and listens for
// commands. A channel that cannot be opened (no session bus) leaves the bridge without commands;
// events then go nowhere. Timer and listening last for the life of the process.
void start(Options options = {});

// Posts the event `event` with its message text (empty when it carries none).
void post(std::string_view event, std::string_view message);

// Takes the state of the moment on the calling (main) thread and writes the three status keys
// on the status queue; "status" is posted on the main queue once they are written.
void reportStatus();

// Carries out one command the channel accepted.
void handleCommand(const AppBridgeUserInfo& userInfo);

// Whether "count" may count `name`: at most 40 characters, one of the prefixes "update.",
// "ask.", "account.", "app.", and nothing but ASCII lower-case letters, digits, "." and "_".
[[nodiscard]] bool isCountableName(std::string_view name);

// The message of "messageResult": a compact JSON object with "id", "ok" and "note"; empty when
// it cannot be written (a text that is not UTF-8).
[[nodiscard]] std::string messageResult(std::string_view id, bool ok, std::string_view note);

// Stops the timer and forgets the channel, so start() may run again; for tests.
void resetForTesting();

}  // namespace AppBridge

}  // namespace torvik
