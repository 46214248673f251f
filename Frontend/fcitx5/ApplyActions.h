#pragma once

#include <vector>

#include "Frontend/fcitx5/ClientOps.h"

namespace fcitx {
class InputContext;
}

namespace torvik::fcitx5 {

// Carries out the actions on `ic`, in order: a commit through commitString; a preedit as the
// client's own preedit (underlined, with its caret) when the client shows preedits, else as the
// input panel's preedit. fcitx5's candidate list is never touched: the candidate bar is drawn by
// the input-method program.
//
// Threads: fcitx5's main thread.
void applyActions(fcitx::InputContext& ic, const std::vector<ClientAction>& actions);

// The input-method program is gone while `ic` shows its preedit: the preedit's text (what the
// user typed) is committed as it stands and the preedit cleared, so nothing typed is lost.
// Nothing happens when no preedit is shown; true when something was committed.
bool commitShownPreedit(fcitx::InputContext& ic);

}  // namespace torvik::fcitx5
