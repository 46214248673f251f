#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InputMethodKit/InputController.h"
#include "InputMethodKit/KeyEvent.h"
#include "InputMethodKit/TextClient.h"

namespace torvik::imk {

// The input-method server: one per process, named by its connection name. A frontend backend
// (the D-Bus service, or a test's script) opens a session for each client text field and passes
// its events on; the server makes one controller per session through the factory and keeps it
// until the session closes.
//
// Threads: main thread only.
class InputMethodServer {
 public:
  using SessionId = uint64_t;
  // Makes the controller of a new session; null when it cannot (the session is then refused).
  using ControllerFactory = std::function<std::shared_ptr<InputController>(
      InputMethodServer& server, std::shared_ptr<TextClient> client)>;

  InputMethodServer(std::string connectionName, std::string bundleIdentifier,
                    ControllerFactory factory);
  // Closes every open session first, as closeSession() does.
  ~InputMethodServer();
  InputMethodServer(const InputMethodServer&) = delete;
  InputMethodServer& operator=(const InputMethodServer&) = delete;

  [[nodiscard]] const std::string& connectionName() const { return connectionName_; }
  [[nodiscard]] const std::string& bundleIdentifier() const { return bundleIdentifier_; }

  // A new session over `client` (not null) with its own controller; nothing when the factory
  // refused it.
  std::optional<SessionId> openSession(std::shared_ptr<TextClient> client);

  // Ends a session. A session still active is deactivated first, with its client already
  // detached: whatever its controller commits then goes nowhere, but what it confirms and saves
  // on deactivation (learning, journals) is kept, so a client that vanishes mid-composition
  // loses nothing the user confirmed. Unknown ids are ignored.
  void closeSession(SessionId id);

  // Focus in and out. Activating an active session or deactivating an inactive one does nothing;
  // false for an unknown id.
  bool activate(SessionId id);
  bool deactivate(SessionId id);

  // Passes a key event to the session's controller when its recognizedEvents() asks for the
  // event's kind; true when the controller consumed it. False for an unknown id.
  bool handleEvent(SessionId id, const KeyEvent& event);

  // Asks the session's controller to commit its composition.
  void commitComposition(SessionId id);
  // The session controller's composition as typed; empty for an unknown id.
  [[nodiscard]] std::string compositionAsTyped(SessionId id);

  // The menu of the session's controller; empty for an unknown id.
  [[nodiscard]] std::vector<MenuItem> menu(SessionId id);
  // Chooses the item `itemId` of a menu the session's controller builds now: its action runs
  // when the item exists, is enabled and has an action. Returns whether it ran. A frontend names
  // only the id, so the choice it carries (tag, represented object) is always the controller's own.
  bool performMenuItem(SessionId id, std::string_view itemId);

  // Tells the frontend that the menus it shows are out of date (the interface language, or a
  // setting they show, changed other than through them): it asks for them again. Nothing without
  // a listener.
  void menuChanged();
  // The frontend backend's listener for menuChanged(); null removes it.
  void setMenuChangedListener(std::function<void()> listener) {
    menuChangedListener_ = std::move(listener);
  }

  [[nodiscard]] std::shared_ptr<InputController> controller(SessionId id) const;
  [[nodiscard]] bool isActive(SessionId id) const;
  [[nodiscard]] size_t sessionCount() const { return sessions_.size(); }

 private:
  struct Session {
    std::shared_ptr<InputController> controller;
    bool active = false;
  };

  std::function<void()> menuChangedListener_;
  std::string connectionName_;
  std::string bundleIdentifier_;
  ControllerFactory factory_;
  std::map<SessionId, Session> sessions_;
  SessionId nextId_ = 1;
};

}  // namespace torvik::imk
