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

std::vector<ClientAction> OpSequencer::plan(const OpBatch& batch, CommitPolicy policy) {
  const bool preeditCurrent =
      !lastPreeditSerial_ || static_cast<int32_t>(batch.serial - *lastPreeditSerial_) >= 0;
  std::vector<ClientAction> actions;
  bool preeditReplacedByCommit = false;
  bool preeditApplied = false;
  for (const ClientOp& op : batch.ops) {
    switch (op.kind) {
      case ClientOp::commit:
        if (policy == CommitPolicy::apply && !op.text.empty()) {
          actions.push_back({ClientAction::Type::commit, op.text, -1});
        }
        preeditReplacedByCommit = true;
        break;
      case ClientOp::preedit:
        preeditReplacedByCommit = false;
        if (preeditCurrent) {
          actions.push_back(
              {ClientAction::Type::preedit, op.text, preeditCaret(op.text, op.cursor)});
          preeditApplied = true;
        }
        break;
      default:
        break;
    }
  }
  if (preeditReplacedByCommit && preeditCurrent) {
    actions.push_back({ClientAction::Type::preedit, "", -1});
    preeditApplied = true;
  }
  if (preeditApplied) lastPreeditSerial_ = batch.serial;
  return actions;
}

}  // namespace torvik::fcitx5
