#include "Frontend/fcitx5/ApplyActions.h"

#include <fcitx-utils/capabilityflags.h>
#include <fcitx-utils/textformatflags.h>
#include <fcitx/inputcontext.h>
#include <fcitx/inputpanel.h>
#include <fcitx/text.h>
#include <fcitx/userinterface.h>

namespace torvik::fcitx5 {

std::optional<std::string> applyActions(fcitx::InputContext& ic,
                                        const std::vector<ClientAction>& actions) {
  std::optional<std::string> shownCommitForm;
  for (const ClientAction& action : actions) {
    if (action.type == ClientAction::Type::commit) {
      ic.commitString(action.text);
      continue;
    }
    if (action.type == ClientAction::Type::deleteSurrounding) {
      ic.deleteSurroundingText(action.cursor, action.length);
      continue;
    }
    fcitx::Text text;
    if (ic.capabilityFlags().test(fcitx::CapabilityFlag::Preedit)) {
      const auto runs = preeditRuns(action.text, action.typed);
      for (const PreeditRun& run : runs) {
        fcitx::TextFormatFlags format = fcitx::TextFormatFlag::Underline;
        if (!run.committed) format |= fcitx::TextFormatFlag::DontCommit;
        text.append(run.text, format);
      }
      text.setCursor(action.cursor);
      ic.inputPanel().setClientPreedit(text);
      ic.updatePreedit();
      shownCommitForm = commitForm(runs);
    } else {
      if (!action.text.empty()) text.append(action.text, fcitx::TextFormatFlag::Underline);
      text.setCursor(action.cursor);
      ic.inputPanel().setPreedit(text);
      ic.updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
      // fcitx5 draws this preedit itself and commits none of it on a focus-out.
      shownCommitForm = std::string();
    }
  }
  return shownCommitForm;
}

bool commitShownPreedit(fcitx::InputContext& ic, std::string_view typed) {
  auto& panel = ic.inputPanel();
  std::string text = panel.clientPreedit().toString();
  if (text.empty()) text = panel.preedit().toString();
  if (text.empty()) return false;
  if (!typed.empty()) text = typed;
  commitOverPreedit(ic, text);
  return true;
}

void commitOverPreedit(fcitx::InputContext& ic, std::string_view text) {
  ic.commitString(std::string(text));
  auto& panel = ic.inputPanel();
  panel.setClientPreedit(fcitx::Text());
  panel.setPreedit(fcitx::Text());
  ic.updatePreedit();
  ic.updateUserInterface(fcitx::UserInterfaceComponent::InputPanel);
}

}  // namespace torvik::fcitx5
