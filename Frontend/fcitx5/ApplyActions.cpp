#include "Frontend/fcitx5/ApplyActions.h"

#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/textformatflags.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputpanel.h>
#include <fcitx/text.h>
#include <fcitx/userinterface.h>

namespace torvik::fcitx5 {

void applyActions(fcitx::InputContext& ic, const std::vector<ClientAction>& actions) {
  for (const ClientAction& action : actions) {
    if (action.type == ClientAction::Type::commit) {
      ic.commitString(action.text);
      continue;
    }
    fcitx::Text text;
    if (!action.text.empty()) text.append(action.text, fcitx::TextFormatFlag::Underline);
    text.setCursor(action.cursor);
    if (ic.capabilityFlags().test(fcitx::CapabilityFlag::Preedit)) {
      ic.inputPanel().setClientPreedit(text);
      ic.updatePreedit();
    } else {
      ic.inputPanel().setPreedit(text);
      ic.updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
    }
  }
}

bool commitShownPreedit(fcitx::InputContext& ic) {
  auto& panel = ic.inputPanel();
  std::string text = panel.clientPreedit().toStringForCommit();
  if (text.empty()) text = panel.preedit().toString();
  if (text.empty()) return false;
  ic.commitString(text);
  panel.setClientPreedit(fcitx::Text());
  panel.setPreedit(fcitx::Text());
  ic.updatePreedit();
  ic.updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
  return true;
}

}  // namespace torvik::fcitx5
