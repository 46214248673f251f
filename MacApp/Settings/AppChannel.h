#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace torvik {

// The text entries of a command or an event: string keys to string values.
using ChannelUserInfo = std::map<std::string, std::string, std::less<>>;

// The companion app's end of the wire to the running input method (app-bridge-protocol.md in
// MacIME/AppBridge): it posts commands, and hands on the input method's events and the requests
// of other programs to show a page. Nothing is ever awaited: a command that reaches nobody is
// lost without an error.
//
// Threads: main thread; handlers are called on the main thread.
class AppChannel {
 public:
  using EventHandler = std::function<void(const ChannelUserInfo& userInfo)>;
  using OpenPageHandler = std::function<void()>;

  virtual ~AppChannel() = default;

  // The process's channel; until start-up installs the session bus's, one that drops every
  // command and never delivers anything.
  [[nodiscard]] static const std::shared_ptr<AppChannel>& shared();
  // Null restores the channel that drops everything.
  static void setShared(std::shared_ptr<AppChannel> channel);

  // Posts one command; `userInfo` holds "cmd" and the command's fields.
  virtual void post(const ChannelUserInfo& userInfo) = 0;
  // From now on every event of the running input method (only of it: events of any other
  // process are dropped) goes to `handler`, in arrival order. Returns a handle for unobserve().
  virtual uint64_t observeEvents(EventHandler handler) = 0;
  // From now on every request to show a page goes to `handler`.
  virtual uint64_t observeOpenPage(OpenPageHandler handler) = 0;
  virtual void unobserve(uint64_t handle) = 0;
};

// The command names the app sends.
namespace AppCommand {
inline constexpr std::string_view status = "status";
inline constexpr std::string_view count = "count";
inline constexpr std::string_view settingsChanged = "settingsChanged";
inline constexpr std::string_view updateChanged = "updateChanged";
inline constexpr std::string_view checkLexicon = "checkLexicon";
inline constexpr std::string_view reanalyzeStyle = "reanalyzeStyle";
inline constexpr std::string_view clearMessages = "clearMessages";
inline constexpr std::string_view screenshotTranslate = "screenshotTranslate";
inline constexpr std::string_view requestScreenCapture = "requestScreenCapture";
inline constexpr std::string_view requestAccessibility = "requestAccessibility";
inline constexpr std::string_view importWords = "importWords";
}  // namespace AppCommand

}  // namespace torvik
