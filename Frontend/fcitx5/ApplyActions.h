#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Frontend/fcitx5/ClientOps.h"

namespace fcitx {
class InputContext;
}

namespace torvik::fcitx5 {

// Carries out the actions on `ic`, in order: a commit through commitString; a deletion around
// the caret through deleteSurroundingText; a preedit as the
// client's own preedit (underlined, with its caret) when the client shows preedits, else as the
// input panel's preedit. fcitx5's candidate list is never touched: the candidate bar is drawn by
// the input-method program.
//
// A client preedit is marked (preeditRuns) so that what the client, or fcitx5 for it, commits
// of it by itself when the field loses the focus is the composition as typed, never the
// separators shown between syllables.
//
// Returns what such a commit of the last client preedit shown would type (its commit form),
// empty when none is shown; nothing when the actions showed or cleared no preedit.
//
// Threads: fcitx5's main thread.
std::optional<std::string> applyActions(fcitx::InputContext& ic,
                                        const std::vector<ClientAction>& actions);

// The input-method program cannot end the composition `ic` shows: `typed` (the composition as
// typed, when known) or else the preedit's text is committed and the preedit cleared, so
// nothing typed is lost. Nothing happens when no preedit is shown; true when something was
// committed.
bool commitShownPreedit(fcitx::InputContext& ic, std::string_view typed);

// Commits `text` and clears any preedit, for a client that still shows a preedit fcitx5 may no
// longer hold.
void commitOverPreedit(fcitx::InputContext& ic, std::string_view text);

}  // namespace torvik::fcitx5
