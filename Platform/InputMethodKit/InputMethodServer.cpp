#include "InputMethodKit/InputMethodServer.h"

#include <vector>

namespace torvik::imk {

InputMethodServer::InputMethodServer(std::string connectionName, std::string bundleIdentifier,
                                     ControllerFactory factory)
    : connectionName_(std::move(connectionName)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      factory_(std::move(factory)) {}

InputMethodServer::~InputMethodServer() {
  std::vector<SessionId> ids;
  for (const auto& [id, session] : sessions_) ids.push_back(id);
  for (SessionId id : ids) closeSession(id);
}

std::optional<InputMethodServer::SessionId> InputMethodServer::openSession(
    std::shared_ptr<TextClient> client) {
  if (!client || !factory_) return std::nullopt;
  auto controller = factory_(*this, std::move(client));
  if (!controller) return std::nullopt;
  const SessionId id = nextId_++;
  sessions_.emplace(id, Session{std::move(controller), false});
  return id;
}

void InputMethodServer::closeSession(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  // Keep the controller alive through its own deactivation, and out of the table before it runs,
  // so a re-entrant call for the same id finds nothing.
  Session session = std::move(it->second);
  sessions_.erase(it);
  session.controller->detachClient();
  if (session.active) session.controller->deactivateServer();
}

bool InputMethodServer::activate(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  if (it->second.active) return true;
  it->second.active = true;
  auto controller = it->second.controller;
  controller->activateServer();
  return true;
}

bool InputMethodServer::deactivate(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  if (!it->second.active) return true;
  it->second.active = false;
  auto controller = it->second.controller;
  controller->deactivateServer();
  return true;
}

bool InputMethodServer::handleEvent(SessionId id, const KeyEvent& event) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  auto controller = it->second.controller;
  const uint64_t kind = uint64_t{1} << static_cast<int>(event.type);
  if ((controller->recognizedEvents() & kind) == 0) return false;
  return controller->handleEvent(event);
}

void InputMethodServer::commitComposition(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  auto controller = it->second.controller;
  controller->commitComposition();
}

std::string InputMethodServer::compositionAsTyped(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return {};
  auto controller = it->second.controller;
  return controller->compositionAsTyped();
}

std::shared_ptr<InputController> InputMethodServer::controller(SessionId id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second.controller;
}

std::vector<MenuItem> InputMethodServer::menu(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return {};
  auto controller = it->second.controller;
  return controller->menu();
}

bool InputMethodServer::performMenuItem(SessionId id, std::string_view itemId) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  auto controller = it->second.controller;
  const auto items = controller->menu();
  const MenuItem* item = findMenuItem(items, itemId);
  if (!item || !item->isChoosable()) return false;
  controller->performMenuAction(*item);
  return true;
}

void InputMethodServer::menuChanged() {
  if (menuChangedListener_) menuChangedListener_();
}

bool InputMethodServer::isActive(SessionId id) const {
  auto it = sessions_.find(id);
  return it != sessions_.end() && it->second.active;
}

}  // namespace torvik::imk
