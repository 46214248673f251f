#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Frontend/fcitx5/ClientOps.h"
#include "Frontend/fcitx5/StatusMenu.h"

namespace fcitx::dbus {
class Bus;
class Message;
class Slot;
}  // namespace fcitx::dbus

namespace torvik::fcitx5 {

// The input-method server's D-Bus interface as the addon calls it: one method per call, each
// addressed to the unique name of the server's current owner, so a call never reaches a newer
// process that has not seen the session opened.
//
// The methods that answer with client operations wait for the reply up to a deadline (the
// fcitx5 key path is synchronous); the setters are sent without waiting. A failed call (no
// owner, an error reply, a missed deadline, a reply of the wrong shape) answers nothing and says
// why through lastFailure().
//
// Threads: fcitx5's main thread only. `bus` is fcitx5's own session-bus connection and outlives
// the link.
class ServerLink {
 public:
  static constexpr const char* kObjectPath = "/com/brovant/inputmethod/Server";
  static constexpr const char* kInterface = "com.brovant.inputmethod.Server1";
  // setSurroundingText's cursor and anchor when the application reports no text.
  static constexpr uint32_t kUnknownPosition = 0xFFFFFFFF;

  enum class Failure {
    none,
    noServer,  // no owner known
    gone,      // the owner has left the bus (its unique name is never used again)
    timedOut,  // no answer within the deadline
    error,     // an error reply
    badReply,  // a reply of another shape
  };

  struct KeyAnswer {
    bool handled = false;
    OpBatch batch;
  };

  struct Key {
    uint32_t keysym = 0;
    uint32_t state = 0;
    uint32_t keycode = 0;
    bool isRelease = false;
    uint64_t monotonicMicros = 0;
    std::string text;
  };

  explicit ServerLink(fcitx::dbus::Bus& bus) : bus_(bus) {}

  // The unique name of the server's owner; empty while there is none.
  void setOwner(std::string uniqueName) { owner_ = std::move(uniqueName); }
  [[nodiscard]] const std::string& owner() const { return owner_; }
  [[nodiscard]] bool hasServer() const { return !owner_.empty(); }

  // Calls that answer with operations; `timeoutMicros` bounds the wait.
  [[nodiscard]] std::optional<OpBatch> open(uint64_t session, const std::string& program,
                                            uint64_t capabilities, uint64_t timeoutMicros);
  [[nodiscard]] std::optional<OpBatch> focusIn(uint64_t session, uint64_t timeoutMicros);
  [[nodiscard]] std::optional<OpBatch> focusOut(uint64_t session, uint64_t timeoutMicros);
  [[nodiscard]] std::optional<OpBatch> reset(uint64_t session, uint64_t timeoutMicros);
  [[nodiscard]] std::optional<KeyAnswer> processKey(uint64_t session, const Key& key,
                                                    uint64_t timeoutMicros);

  // Calls sent without waiting; false when there is no server or the message could not be sent.
  bool close(uint64_t session);
  bool setCapabilities(uint64_t session, uint64_t capabilities);
  bool setSurroundingText(uint64_t session, const std::string& text, uint32_t cursor,
                          uint32_t anchor);
  bool setCaretRect(uint64_t session, int32_t x, int32_t y, int32_t width, int32_t height);

  // The session's menu, asked without waiting: `answered` runs from the event loop with the
  // items, or with why there are none (an error reply, a reply of another shape, or no answer
  // within `timeoutMicros`). The returned slot keeps the call; dropping it forgets the call (the
  // callback never runs). Null when there is no server.
  using MenuAnswer = std::expected<std::vector<MenuEntry>, std::string>;
  [[nodiscard]] std::unique_ptr<fcitx::dbus::Slot> menu(uint64_t session, uint64_t timeoutMicros,
                                                        std::function<void(MenuAnswer)> answered);
  // Chooses a menu item, without waiting: `answered` runs once the server has answered (true)
  // or failed to within `timeoutMicros` (false). The server queues the item's action before it
  // answers, so a call made after the answer sees what the action did. The slot as for menu().
  [[nodiscard]] std::unique_ptr<fcitx::dbus::Slot> activateMenuItem(
      uint64_t session, const std::string& itemId, uint64_t timeoutMicros,
      std::function<void(bool)> answered);

  // Reset, sent without waiting: `answered` runs from the event loop with the reply's batch, or
  // with nothing when the call failed or had no answer within `timeoutMicros`. The slot as for
  // menu().
  [[nodiscard]] std::unique_ptr<fcitx::dbus::Slot> resetWithoutWaiting(
      uint64_t session, uint64_t timeoutMicros,
      std::function<void(std::optional<OpBatch>)> answered);

  // Who owns a unique bus name, as the bus itself knows it: the process and its user. Nothing
  // when the bus cannot tell (the owner has left).
  struct PeerIdentity {
    uint32_t pid = 0;
    uint32_t uid = 0;
  };
  [[nodiscard]] std::optional<PeerIdentity> identify(const std::string& uniqueName);

  // Asks the server for a reply it can only give once it has handled everything sent before:
  // Close of session 0, which no frontend opens. `answered` runs when any answer arrives (a
  // reply, an error, or the bus's own time-out after `timeoutMicros`). The returned slot keeps
  // the call; dropping it forgets the call. Null when there is no server.
  [[nodiscard]] std::unique_ptr<fcitx::dbus::Slot> probe(uint64_t timeoutMicros,
                                                         std::function<void()> answered);

  // Why the last call that answers with operations failed (none after a success).
  [[nodiscard]] Failure lastFailure() const { return lastFailure_; }
  [[nodiscard]] const std::string& lastError() const { return lastError_; }

  // Reads a batch (u serial, a(usi) ops) from the current position of `message`; nothing when
  // the message holds something else.
  [[nodiscard]] static std::optional<OpBatch> readBatch(fcitx::dbus::Message& message);
  // Reads a menu reply (a(sssu) items); why not when it is an error or of another shape.
  [[nodiscard]] static MenuAnswer readMenu(fcitx::dbus::Message& message);

 private:
  fcitx::dbus::Message newCall(const char* member);
  std::optional<fcitx::dbus::Message> callAndWait(fcitx::dbus::Message& call,
                                                  const char* replySignature,
                                                  uint64_t timeoutMicros);
  template <typename... Args>
  std::optional<OpBatch> batchCall(const char* member, uint64_t timeoutMicros,
                                   const Args&... args);
  template <typename... Args>
  bool send(const char* member, const Args&... args);

  fcitx::dbus::Bus& bus_;
  std::string owner_;
  Failure lastFailure_ = Failure::none;
  std::string lastError_;
};

}  // namespace torvik::fcitx5
