#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace torvik {

// Why the candidate bar was closed. Each closing is logged with its reason's text.
enum class CandidateCloseReason {
  compositionEnded,  // a refresh finds nothing composed
  noCandidates,      // composing, but the result has no candidates
  candidateCommitted,
  rawCommitted,  // the raw letters were committed (client request, deactivation, mode
                 // switch, sensitive field, reply panel, leaving a composition)
  returnCommittedRaw,
  escapeCancelled,
  englishCommitted,  // the English rendering of the composition was committed
  replyPanelOpened,
  sensitiveField,
  clientDeactivated,
  newClientActivated,  // closed with the previously active controller as owner
  strayBarSwept,       // the upkeep tick found a bar left open without a composition
};

struct CandidateCloseReasonInfo {
  CandidateCloseReason reason;
  // The reason as logged and recorded with the last closing.
  std::string_view text{};
  // When it applies, for readers of the logs.
  std::string_view when{};
};

// Every reason, in the order above.
[[nodiscard]] std::span<const CandidateCloseReasonInfo> candidateCloseReasons();
[[nodiscard]] std::string_view closeReasonText(CandidateCloseReason reason);

// The upkeep tick of the candidate bar (every 0.3 s): a bar that stays visible without an active,
// activated controller composing with candidates on show is closed on the second tick in a row
// that finds it so. Pure: the controller gathers the facts and keeps the count.
struct StrayCheck {
  bool barVisible = false;
  bool hasActiveController = false;
  bool activated = false;
  bool composing = false;             // the active controller's session has raw text or picks
  bool modelShowsCandidates = false;  // the model has items or rows
};

struct StrayVerdict {
  int64_t ticks = 0;   // the new count of consecutive stray ticks
  bool close = false;  // close the bar now (reason strayBarSwept), and log why
  friend bool operator==(const StrayVerdict&, const StrayVerdict&) = default;
};

[[nodiscard]] StrayVerdict checkStrayCandidates(int64_t ticks, const StrayCheck& check);

}  // namespace torvik
