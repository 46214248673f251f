#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "InputMethodKit/DBus/DBusTextClient.h"
#include "InputMethodKit/InputMethodServer.h"
#include "InputMethodKit/X11Keys.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace torvik::imk {

// Serves an InputMethodServer on the session bus to frontends (the fcitx5 addon), as
// protocol.md beside this file describes: each frontend input context becomes a session with a
// DBusTextClient, its keys are mapped from X keysyms and handed to the session's controller, and
// what the controller does to the client goes back in the reply, or in a ClientOps signal when it
// happens later. The server's menuChanged() goes out as the signal MenuChanged.
//
// Only the allowed peer is answered (see Peers), checked on every call: the owner of fcitx5's
// name is followed through the bus's owner-change signals, so a caller that gives the name up is
// refused from its next call on (and its sessions are closed) and one that takes it is served.
// A frontend that leaves the bus has its sessions closed, which keeps what their controllers
// confirmed. Session id 0 is never a session.
//
// Threads: main thread only (Qt's event loop delivers the calls there).
class DBusInputMethodService {
 public:
  enum class Peers {
    // A caller of this user that owns fcitx5's bus name: the input method's real frontend.
    fcitx5Owner,
    // Any caller of this user; for tests.
    sameUser,
  };

  struct Options {
    std::string connectionName = "Torvik_Mac_Connection";
    Peers peers = Peers::fcitx5Owner;
    // Root-window pixels (y down) to y-up desktop points; null: unchanged.
    DBusTextClient::CaretConverter convertCaret;
    // Character rectangles from outside the frontend (the accessibility service); null: none.
    DBusTextClient::CharacterRects characterRects;
    // The text of fields whose frontend reports none, reached another way; empty: none.
    DBusTextClient::FieldAccess fieldAccess;
    // Which X modifiers stand for Option and Command; null: the defaults.
    std::function<ModifierMapping()> modifierMapping;
  };

  static constexpr const char* kObjectPath = "/com/brovant/inputmethod/Server";
  static constexpr const char* kInterface = "com.brovant.inputmethod.Server1";
  static constexpr const char* kFcitx5Name = "org.fcitx.Fcitx5";

  // The bus name for a connection name ("com.brovant.inputmethod." + name, with characters a bus
  // name cannot hold replaced by '_').
  [[nodiscard]] static QString busName(const std::string& connectionName);

  // Registers the object and takes the bus name on `connection`; null, having logged why, when the
  // bus is not reachable or the name is taken. `server` must outlive the service.
  [[nodiscard]] static std::unique_ptr<DBusInputMethodService> start(InputMethodServer& server,
                                                                     QDBusConnection connection,
                                                                     Options options);
  // Closes every session and gives the name and object up.
  ~DBusInputMethodService();
  DBusInputMethodService(const DBusInputMethodService&) = delete;
  DBusInputMethodService& operator=(const DBusInputMethodService&) = delete;

  // Closes every session (deactivating the focused ones first).
  void closeAllSessions();
  [[nodiscard]] size_t sessionCount() const { return sessions_.size(); }
  // Callers whose user is remembered (at most kMaxRememberedCallers), for tests.
  [[nodiscard]] size_t rememberedCallerCount() const { return verdicts_.size(); }

  // The most callers whose user (and whether their refusal was logged) is remembered; past it the
  // record starts afresh, so a peer that opens connection after connection cannot grow it.
  static constexpr size_t kMaxRememberedCallers = 256;

  // Called by the registered object for each message; true when handled.
  bool handleMessage(const QDBusMessage& message);

 private:
  // The options' field access, never used while a frontend call is being answered.
  DBusTextClient::FieldAccess fieldAccess();
  class BusObject;
  struct Session {
    InputMethodServer::SessionId serverId = 0;
    std::shared_ptr<DBusTextClient> client;
    uint32_t serial = 0;
    std::set<uint32_t> consumedPresses;  // keysyms whose press was taken: their release is too
    bool flushQueued = false;
    std::string composition;  // the composition as typed, as last sent
  };
  using Key = std::pair<QString, uint64_t>;  // caller's unique name, frontend's session id
  // What is known of a caller's unique name for as long as it is connected.
  struct Verdict {
    bool sameUser = false;
    bool refusalLogged = false;
  };

  DBusInputMethodService(InputMethodServer& server, QDBusConnection connection, Options options);
  bool isAllowed(const QString& sender);
  // Follows the owner of fcitx5's name from now on.
  void watchFcitx5Owner();
  void fcitx5OwnerChanged(const QString& newOwner);
  void watchFrontend(const QString& sender);
  Session* sessionFor(const QString& sender, uint64_t id, bool create);
  void closeSession(const Key& key);
  void closeSessionsOf(const QString& sender);
  // The operations queued for the session, followed by its composition as typed when that
  // changed since the last batch.
  std::vector<ClientOp> takeBatch(Session& session);
  void reply(const QDBusMessage& message, Session& session, std::optional<bool> handled);
  void scheduleSignal(const Key& key);
  void sendSignal(const Key& key);
  // MenuChanged to every frontend that has a session.
  void sendMenuChanged();

  InputMethodServer& server_;
  QDBusConnection connection_;
  Options options_;
  QString busName_;
  std::unique_ptr<BusObject> object_;
  std::map<Key, Session> sessions_;
  std::map<QString, Verdict> verdicts_;
  std::map<QString, std::unique_ptr<QDBusServiceWatcher>> watchers_;
  std::unique_ptr<QDBusServiceWatcher> fcitx5Watcher_;
  QString fcitx5Owner_;  // unique name of the owner of fcitx5's name; empty when none
  std::optional<Key> inCall_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace torvik::imk
