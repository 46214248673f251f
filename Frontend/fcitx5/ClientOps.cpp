#include "Frontend/fcitx5/ClientOps.h"

namespace torvik::fcitx5 {

int32_t preeditCaret(std::string_view text, int32_t cursor) {
  if (cursor < 0) return -1;
  const auto end = static_cast<int32_t>(text.size());
  if (cursor >= end) return end;
  // A UTF-8 continuation byte (10xxxxxx) is never where a character starts.
  if ((static_cast<unsigned char>(text[static_cast<size_t>(cursor)]) & 0xC0) == 0x80) return end;
  return cursor;
}

namespace {

// The length of the UTF-8 character that starts at `at` (1 for a stray byte).
size_t characterLength(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

}  // namespace

std::vector<PreeditRun> preeditRuns(std::string_view shown, std::string_view typed) {
  if (shown.empty()) return {};
  if (typed.empty()) return {{std::string(shown), true}};
  std::vector<PreeditRun> runs;
  size_t matched = 0;  // bytes of `typed` spelled so far
  for (size_t at = 0; at < shown.size();) {
    const size_t length = characterLength(shown, at);
    const std::string_view character = shown.substr(at, length);
    const bool committed = typed.substr(matched).starts_with(character);
    if (committed) matched += length;
    if (runs.empty() || runs.back().committed != committed) runs.push_back({"", committed});
    runs.back().text += character;
    at += length;
  }
  if (matched != typed.size()) return {{std::string(shown), false}};
  return runs;
}

std::string commitForm(const std::vector<PreeditRun>& runs) {
  std::string text;
  for (const PreeditRun& run : runs) {
    if (run.committed) text += run.text;
  }
  return text;
}

std::vector<ClientAction> OpSequencer::plan(const OpBatch& batch, CommitPolicy policy) {
  const bool preeditCurrent =
      !lastPreeditSerial_ || static_cast<int32_t>(batch.serial - *lastPreeditSerial_) >= 0;
  if (preeditCurrent) {
    for (const ClientOp& op : batch.ops) {
      if (op.kind == ClientOp::composition) composition_ = op.text;
    }
  }
  std::vector<ClientAction> actions;
  bool preeditReplacedByCommit = false;
  bool preeditApplied = false;
  for (const ClientOp& op : batch.ops) {
    switch (op.kind) {
      case ClientOp::commit:
        if (policy == CommitPolicy::apply && !op.text.empty()) {
          actions.push_back({ClientAction::Type::commit, op.text, -1, ""});
        }
        preeditReplacedByCommit = true;
        break;
      case ClientOp::deleteBefore:
      case ClientOp::deleteAfter:
        if (policy == CommitPolicy::apply && op.cursor > 0) {
          const int32_t offset = op.kind == ClientOp::deleteBefore ? -op.cursor : 0;
          actions.push_back({ClientAction::Type::deleteSurrounding, "", offset, "",
                             static_cast<uint32_t>(op.cursor)});
        }
        break;
      case ClientOp::preedit:
        preeditReplacedByCommit = false;
        if (preeditCurrent) {
          actions.push_back({ClientAction::Type::preedit, op.text, preeditCaret(op.text, op.cursor),
                             op.text.empty() ? std::string() : composition_});
          preeditApplied = true;
        }
        break;
      default:
        break;
    }
  }
  if (preeditReplacedByCommit && preeditCurrent) {
    actions.push_back({ClientAction::Type::preedit, "", -1, ""});
    preeditApplied = true;
  }
  if (preeditApplied) lastPreeditSerial_ = batch.serial;
  // Planned all the same, so that an older preedit arriving later is still refused.
  if (policy == CommitPolicy::leaveToClient) {
    std::erase_if(actions, [](const ClientAction& action) {
      return action.type == ClientAction::Type::preedit;
    });
  }
  return actions;
}

}  // namespace torvik::fcitx5
