#include "MacIME/Panels/CandidateUpkeep.h"

#include <algorithm>
#include <array>

namespace torvik {

namespace {

using enum CandidateCloseReason;

constexpr std::array<CandidateCloseReasonInfo, 12> kReasons{{
    {compositionEnded, "组字结束", "a refresh finds nothing composed"},
    {noCandidates, "没有候选", "composing, but the result has no candidates"},
    {candidateCommitted, "候选上屏", "a candidate was committed"},
    {rawCommitted, "原样上屏",
     "the raw letters were committed (commit request of the client, deactivation, mode switch, "
     "sensitive field, opening the reply panel, leaving a composition)"},
    {returnCommittedRaw, "回车原样上屏", "Return committed the raw letters"},
    {escapeCancelled, "Esc取消", "Escape cancelled the composition"},
    {englishCommitted, "英文上屏", "the English rendering of the composition was committed"},
    {replyPanelOpened, "打开帮我回复", "the AI reply panel opens"},
    {sensitiveField, "敏感输入框",
     "the focused field turned out to be a password or other sensitive field"},
    {clientDeactivated, "输入框失活", "the client text session was deactivated"},
    {newClientActivated, "新输入框激活",
     "another client was activated; closed with the previously active controller as owner"},
    {strayBarSwept, "巡检发现无有效组字", "the upkeep tick found a stray bar"},
}};

constexpr int64_t kStrayTicksToClose = 2;

}  // namespace

std::span<const CandidateCloseReasonInfo> candidateCloseReasons() { return kReasons; }

std::string_view closeReasonText(CandidateCloseReason reason) {
  for (const auto& info : kReasons) {
    if (info.reason == reason) return info.text;
  }
  return {};
}

StrayVerdict checkStrayCandidates(int64_t ticks, const StrayCheck& check) {
  if (!check.barVisible) return {};
  const bool healthy =
      check.hasActiveController && check.activated && check.composing && check.modelShowsCandidates;
  if (healthy) return {};
  const int64_t stray = std::clamp<int64_t>(ticks, 0, kStrayTicksToClose) + 1;
  if (stray < kStrayTicksToClose) return {.ticks = stray};
  return {.ticks = 0, .close = true};
}

}  // namespace torvik
