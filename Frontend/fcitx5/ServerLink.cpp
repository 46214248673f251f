#include "Frontend/fcitx5/ServerLink.h"

#include <fcitx-utils/dbus/bus.h>
#include <fcitx-utils/dbus/message.h>

#include <pthread.h>
#include <signal.h>

#include <tuple>
#include <vector>

namespace torvik::fcitx5 {
namespace {

using WireOp = fcitx::dbus::DBusStruct<uint32_t, std::string, int32_t>;
using WireMenuEntry = fcitx::dbus::DBusStruct<std::string, std::string, std::string, uint32_t>;

// Holds SIGCHLD back while a call waits: the wait is a poll that any handled signal breaks off
// (EINTR), and the program this addon starts is a child of fcitx5, whose exit must not cut the
// next key's call short. The signal is delivered when the wait is over.
class ChildSignalBlock {
 public:
  ChildSignalBlock() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &previous_);
  }
  ~ChildSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  ChildSignalBlock(const ChildSignalBlock&) = delete;
  ChildSignalBlock& operator=(const ChildSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

fcitx::dbus::Message ServerLink::newCall(const char* member) {
  return bus_.createMethodCall(owner_.c_str(), kObjectPath, kInterface, member);
}

std::optional<fcitx::dbus::Message> ServerLink::callAndWait(fcitx::dbus::Message& call,
                                                            const char* replySignature,
                                                            uint64_t timeoutMicros) {
  if (!call) {
    lastFailure_ = Failure::error;
    lastError_ = "the call could not be built";
    return std::nullopt;
  }
  auto reply = [&] {
    ChildSignalBlock block;
    return call.call(timeoutMicros);
  }();
  if (reply.isError()) {
    const std::string name = reply.errorName();
    // sd-bus reports its own time-out as Timeout; NoReply comes from the bus when the callee
    // left it without answering.
    if (name == "org.freedesktop.DBus.Error.Timeout") {
      lastFailure_ = Failure::timedOut;
    } else if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
               name == "org.freedesktop.DBus.Error.NoReply") {
      lastFailure_ = Failure::gone;
    } else {
      lastFailure_ = Failure::error;
    }
    lastError_ = name + ": " + reply.errorMessage();
    return std::nullopt;
  }
  if (reply.type() != fcitx::dbus::MessageType::Reply || reply.signature() != replySignature) {
    lastFailure_ = Failure::badReply;
    lastError_ = "reply with signature '" + reply.signature() + "'";
    return std::nullopt;
  }
  lastFailure_ = Failure::none;
  lastError_.clear();
  return reply;
}

std::optional<OpBatch> ServerLink::readBatch(fcitx::dbus::Message& message) {
  uint32_t serial = 0;
  std::vector<WireOp> wire;
  message >> serial >> wire;
  if (!message) return std::nullopt;
  OpBatch batch;
  batch.serial = serial;
  batch.ops.reserve(wire.size());
  for (auto& op : wire) {
    batch.ops.push_back(ClientOp{std::get<0>(op.data()), std::move(std::get<1>(op.data())),
                                 std::get<2>(op.data())});
  }
  return batch;
}

template <typename... Args>
std::optional<OpBatch> ServerLink::batchCall(const char* member, uint64_t timeoutMicros,
                                             const Args&... args) {
  if (!hasServer()) {
    lastFailure_ = Failure::noServer;
    return std::nullopt;
  }
  auto call = newCall(member);
  (call << ... << args);
  auto reply = callAndWait(call, "ua(usi)", timeoutMicros);
  if (!reply) return std::nullopt;
  auto batch = readBatch(*reply);
  if (!batch) lastFailure_ = Failure::badReply;
  return batch;
}

std::optional<OpBatch> ServerLink::open(uint64_t session, const std::string& program,
                                        uint64_t capabilities, uint64_t timeoutMicros) {
  return batchCall("Open", timeoutMicros, session, program, capabilities);
}

std::optional<OpBatch> ServerLink::focusIn(uint64_t session, uint64_t timeoutMicros) {
  return batchCall("FocusIn", timeoutMicros, session);
}

std::optional<OpBatch> ServerLink::focusOut(uint64_t session, uint64_t timeoutMicros) {
  return batchCall("FocusOut", timeoutMicros, session);
}

std::optional<OpBatch> ServerLink::reset(uint64_t session, uint64_t timeoutMicros) {
  return batchCall("Reset", timeoutMicros, session);
}

std::optional<ServerLink::KeyAnswer> ServerLink::processKey(uint64_t session, const Key& key,
                                                            uint64_t timeoutMicros) {
  if (!hasServer()) {
    lastFailure_ = Failure::noServer;
    return std::nullopt;
  }
  auto call = newCall("ProcessKey");
  call << session << key.keysym << key.state << key.keycode << key.isRelease
       << key.monotonicMicros << key.text;
  auto reply = callAndWait(call, "bua(usi)", timeoutMicros);
  if (!reply) return std::nullopt;
  KeyAnswer answer;
  *reply >> answer.handled;
  auto batch = readBatch(*reply);
  if (!batch) {
    lastFailure_ = Failure::badReply;
    return std::nullopt;
  }
  answer.batch = std::move(*batch);
  return answer;
}

template <typename... Args>
bool ServerLink::send(const char* member, const Args&... args) {
  if (!hasServer()) return false;
  auto call = newCall(member);
  (call << ... << args);
  return call && call.send();
}

bool ServerLink::close(uint64_t session) { return send("Close", session); }

std::optional<ServerLink::PeerIdentity> ServerLink::identify(const std::string& uniqueName) {
  const auto ask = [&](const char* member) -> std::optional<uint32_t> {
    auto call = bus_.createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", member);
    call << uniqueName;
    auto reply = callAndWait(call, "u", 1'000'000);
    if (!reply) return std::nullopt;
    uint32_t value = 0;
    *reply >> value;
    if (!*reply) return std::nullopt;
    return value;
  };
  auto pid = ask("GetConnectionUnixProcessID");
  auto uid = ask("GetConnectionUnixUser");
  if (!pid || !uid) return std::nullopt;
  return PeerIdentity{*pid, *uid};
}

std::unique_ptr<fcitx::dbus::Slot> ServerLink::probe(uint64_t timeoutMicros,
                                                     std::function<void()> answered) {
  if (!hasServer()) return nullptr;
  auto call = newCall("Close");
  call << uint64_t{0};
  if (!call) return nullptr;
  return call.callAsync(timeoutMicros, [answered = std::move(answered)](fcitx::dbus::Message&) {
    answered();
    return true;
  });
}

ServerLink::MenuAnswer ServerLink::readMenu(fcitx::dbus::Message& message) {
  if (message.isError()) {
    return std::unexpected(message.errorName() + ": " + message.errorMessage());
  }
  if (message.type() != fcitx::dbus::MessageType::Reply || message.signature() != "a(sssu)") {
    return std::unexpected("reply with signature '" + message.signature() + "'");
  }
  std::vector<WireMenuEntry> wire;
  message >> wire;
  if (!message) return std::unexpected(std::string("unreadable menu"));
  std::vector<MenuEntry> entries;
  entries.reserve(wire.size());
  for (auto& item : wire) {
    auto& [id, parentId, title, flags] = item.data();
    entries.push_back({std::move(id), std::move(parentId), std::move(title), flags});
  }
  return entries;
}

std::unique_ptr<fcitx::dbus::Slot> ServerLink::menu(uint64_t session, uint64_t timeoutMicros,
                                                    std::function<void(MenuAnswer)> answered) {
  if (!hasServer()) return nullptr;
  auto call = newCall("Menu");
  call << session;
  if (!call) return nullptr;
  return call.callAsync(timeoutMicros,
                        [answered = std::move(answered)](fcitx::dbus::Message& reply) {
                          answered(readMenu(reply));
                          return true;
                        });
}

std::unique_ptr<fcitx::dbus::Slot> ServerLink::resetWithoutWaiting(
    uint64_t session, uint64_t timeoutMicros,
    std::function<void(std::optional<OpBatch>)> answered) {
  if (!hasServer()) return nullptr;
  auto call = newCall("Reset");
  call << session;
  if (!call) return nullptr;
  return call.callAsync(timeoutMicros,
                        [answered = std::move(answered)](fcitx::dbus::Message& reply) {
                          const bool batchReply = !reply.isError() &&
                                                  reply.type() == fcitx::dbus::MessageType::Reply &&
                                                  reply.signature() == "ua(usi)";
                          answered(batchReply ? readBatch(reply) : std::nullopt);
                          return true;
                        });
}

std::unique_ptr<fcitx::dbus::Slot> ServerLink::activateMenuItem(
    uint64_t session, const std::string& itemId, uint64_t timeoutMicros,
    std::function<void(bool)> answered) {
  if (!hasServer()) return nullptr;
  auto call = newCall("ActivateMenuItem");
  call << session << itemId;
  if (!call) return nullptr;
  return call.callAsync(timeoutMicros,
                        [answered = std::move(answered)](fcitx::dbus::Message& reply) {
                          answered(!reply.isError());
                          return true;
                        });
}

bool ServerLink::setCapabilities(uint64_t session, uint64_t capabilities) {
  return send("SetCapabilities", session, capabilities);
}

bool ServerLink::setSurroundingText(uint64_t session, const std::string& text, uint32_t cursor,
                                    uint32_t anchor) {
  return send("SetSurroundingText", session, text, cursor, anchor);
}

bool ServerLink::setCaretRect(uint64_t session, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  return send("SetCaretRect", session, x, y, width, height);
}

}  // namespace torvik::fcitx5
