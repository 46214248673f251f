#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MacIME/AppBridge/BridgeSeams.h"

namespace torvik {

// Sends a message into a chat application for the companion app: brings the application's
// window to the front, opens its search with the application's shortcut, has the input method
// commit the contact's name there, opens the first match, checks by recognising the text of the
// window's top that the chat open is the contact's, has the input method commit the message and,
// when asked (and the check could run), presses Return. Each key goes only to the window it
// checked, while that window is still the active one; a chat it could not check gets the message
// but is never sent it. An application it cannot drive gets the message on the clipboard.
//
// Every run is a chain of delayed main-queue steps carrying its own values; `done` runs exactly
// once, on the main thread (at once for the early failures). The bridge obeys only the verified
// companion program's "sendMessage".
//
// Threads: main thread; the recognition runs on the recognition queue.
class MessageSender final : public ChatMessaging {
 public:
  enum class Key { search, quickSwitch, selectAll, returnKey, escape };

  // One chat application the sender drives: its program names (tried in order), its display
  // name (an interface text) and its search shortcut.
  struct Target {
    std::vector<std::string> programs;
    std::string title;
    Key searchKey = Key::search;
  };

  struct Window {
    uint64_t id = 0;
    int32_t pid = 0;
    friend bool operator==(const Window&, const Window&) = default;
  };

  // What the sender drives on the desktop.
  class Desktop {
   public:
    virtual ~Desktop() = default;
    // Keys can be posted to other programs at all.
    [[nodiscard]] virtual bool keysAllowed() = 0;
    [[nodiscard]] virtual bool screenCaptureAllowed() = 0;
    // The front-most window of a process running one of `programs`.
    [[nodiscard]] virtual std::optional<Window> findWindow(
        const std::vector<std::string>& programs) = 0;
    virtual bool activate(const Window& window) = 0;
    // The active window; its process is what the sender compares.
    [[nodiscard]] virtual std::optional<Window> activeWindow() = 0;
    virtual bool post(Key key) = 0;
    // Commits `text` through the input method into the focused field of `window`'s process;
    // false when the input method does not serve a field of that process.
    virtual bool commit(const Window& window, std::string_view text) = 0;
    virtual void copy(std::string_view text) = 0;
    // The text recognised at the top of `window`'s process's front window, on the main thread:
    // empty when nothing was recognised, none when there is no such window.
    virtual void readTitle(const Window& window,
                           std::function<void(std::optional<std::string>)> done) = 0;
  };

  struct Environment {
    std::shared_ptr<Desktop> desktop;
    std::function<void(std::string_view)> log;
  };

  explicit MessageSender(Environment environment);
  ~MessageSender() override;

  // Installs the sender over the X desktop (XTest, the window list, text recognition) as the
  // bridge's chat messaging.
  static void start();

  void run(std::string_view app, std::string_view to, std::string_view text, bool send,
           Done done) override;

  // The application of an app name ("", "wechat", "weixin", "微信"; "lark", "feishu", "飞书"),
  // compared without letter case; none for any other.
  [[nodiscard]] static std::optional<Target> target(std::string_view app);
  // Whether the recognised `seen` text shows `name`, white space and letter case ignored.
  [[nodiscard]] static bool titleMatches(std::string_view name, std::string_view seen);
  // Line breaks (a CR LF pair, then each LF) as one space each.
  [[nodiscard]] static std::string oneLine(std::string_view text);

 private:
  struct Run;
  void step(double delay, std::shared_ptr<Run> run,
            void (MessageSender::*next)(std::shared_ptr<Run>));
  void openSearch(std::shared_ptr<Run> run);
  void typeContact(std::shared_ptr<Run> run);
  void openMatch(std::shared_ptr<Run> run);
  void verify(std::shared_ptr<Run> run);
  void verified(std::shared_ptr<Run> run, bool ok, std::string seen);
  void pressSend(std::shared_ptr<Run> run);
  [[nodiscard]] bool frontIs(const Run& run);
  bool key(const Run& run, Key key);
  void log(std::string_view line) const {
    if (environment_.log) environment_.log(line);
  }

  Environment environment_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik
