#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InputMethodKit/KeyEvent.h"
#include "InputMethodKit/MenuItem.h"
#include "InputMethodKit/TextClient.h"

namespace torvik::imk {

class InputMethodServer;

// The base of an input method's controller: the server makes one per client text session and
// forwards that session's focus changes, keys and commit requests to it. A derived controller
// overrides what it needs; the defaults do nothing and take no key.
//
// Controllers are shared objects: the server owns them while their session lives, and work that
// must not keep a controller alive holds a weak_ptr (weak_from_this()).
//
// Threads: main thread only.
class InputController : public std::enable_shared_from_this<InputController> {
 public:
  // `client` is the session's text field (never null). The server outlives its controllers.
  InputController(InputMethodServer& server, std::shared_ptr<TextClient> client);
  virtual ~InputController();
  InputController(const InputController&) = delete;
  InputController& operator=(const InputController&) = delete;

  // The session's field got the focus (or the input method was selected in it).
  virtual void activateServer() {}
  // The field lost the focus, the input method was switched away, or the session ends.
  virtual void deactivateServer() {}
  // The client asks for the composition to be committed now (a reset, a click elsewhere).
  virtual void commitComposition() {}
  // The composition as typed: what commitComposition() would commit now, which is also what
  // deactivation commits; empty when nothing is composed. A frontend keeps it so the letters
  // typed stay in the field when the composition ends where this controller cannot be asked.
  [[nodiscard]] virtual std::string compositionAsTyped() { return {}; }
  // The events the controller wants: a mask of kEventMask… bits.
  [[nodiscard]] virtual uint64_t recognizedEvents() const {
    return kEventMaskKeyDown | kEventMaskFlagsChanged;
  }
  // One key event of the session's field; true when the controller consumed it (the client must
  // then not act on the key itself).
  virtual bool handleEvent(const KeyEvent& event) {
    static_cast<void>(event);
    return false;
  }
  // The input method's menu while this session is active, built afresh for each request so it
  // shows the state of that moment; empty by default.
  [[nodiscard]] virtual std::vector<MenuItem> menu() { return {}; }
  // The user chose `item`, an item of a menu this controller built.
  virtual void performMenuAction(const MenuItem& item) { static_cast<void>(item); }

  // The session's text field; null once the session has ended (its application went away).
  [[nodiscard]] TextClient* client() const { return client_.get(); }
  [[nodiscard]] InputMethodServer& server() const { return server_; }

  // Cuts the controller off its client, for a session that ended: later client calls are
  // skipped. Called by the server.
  void detachClient() { client_.reset(); }

 private:
  InputMethodServer& server_;
  std::shared_ptr<TextClient> client_;
};

}  // namespace torvik::imk
