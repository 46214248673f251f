#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace torvik {

// The features the companion app's commands reach that are not the input menu's: sending a chat
// message for the app, and the forced check for a newer cloud word pack. Each base class answers
// as a process without the feature would until the feature installs itself with setShared().
//
// Threads: main thread only.

// Types a message into a chat application for the companion app.
class ChatMessaging {
 public:
  // Called once on the main thread: whether the message was delivered as asked, and a one-line
  // note for the user.
  using Done = std::function<void(bool ok, std::string note)>;

  virtual ~ChatMessaging() = default;
  [[nodiscard]] static ChatMessaging& shared();
  static void setShared(std::shared_ptr<ChatMessaging> messaging);

  // Opens the chat application `app`, finds the contact `to`, types `text` and, when `send`,
  // sends it. Without the feature nothing is typed and `done` answers at once that nothing was
  // delivered, with no note.
  virtual void run(std::string_view app, std::string_view to, std::string_view text, bool send,
                   Done done);
};

// The cloud word packs.
class WordPackUpdates {
 public:
  virtual ~WordPackUpdates() = default;
  [[nodiscard]] static WordPackUpdates& shared();
  static void setShared(std::shared_ptr<WordPackUpdates> updates);

  // Looks for a newer word pack now and installs it; with `force` (asked for by the user) the
  // outcome is answered to the companion app as the event "lexiconChecked".
  virtual void check(bool force) { static_cast<void>(force); }
};

}  // namespace torvik
