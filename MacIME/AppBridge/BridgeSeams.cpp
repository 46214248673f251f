#include "MacIME/AppBridge/BridgeSeams.h"

#include "MacIME/InputController/SeamSlot.h"

namespace torvik {

ChatMessaging& ChatMessaging::shared() { return *seam::slot<ChatMessaging>(); }
void ChatMessaging::setShared(std::shared_ptr<ChatMessaging> messaging) {
  seam::install(std::move(messaging));
}

void ChatMessaging::run(std::string_view app, std::string_view to, std::string_view text, bool send,
                        Done done) {
  static_cast<void>(app);
  static_cast<void>(to);
  static_cast<void>(text);
  static_cast<void>(send);
  if (done) done(false, std::string());
}

WordPackUpdates& WordPackUpdates::shared() { return *seam::slot<WordPackUpdates>(); }
void WordPackUpdates::setShared(std::shared_ptr<WordPackUpdates> updates) {
  seam::install(std::move(updates));
}

}  // namespace torvik
