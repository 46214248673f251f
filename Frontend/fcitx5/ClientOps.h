#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvik::fcitx5 {

// One operation the input-method server asks of a client field, as it arrives on the bus.
struct ClientOp {
  enum Kind : uint32_t {
    commit = 1,   // insert `text` at the caret, replacing the preedit
    preedit = 2,  // show `text` as the preedit (empty: none), caret at `cursor`
    // `text` is the composition as typed (empty: none): what ending the composition commits,
    // while the preedit may show it otherwise (syllable separators, converted codes)
    composition = 3,
    deleteBefore = 4,  // delete `cursor` characters before the caret
    deleteAfter = 5,   // delete `cursor` characters after the caret
  };
  uint32_t kind = commit;
  std::string text;
  // Preedit: the caret inside `text` in UTF-8 bytes. Deletions: how many characters. Commit:
  // unused (-1).
  int32_t cursor = -1;

  friend bool operator==(const ClientOp&, const ClientOp&) = default;
};

// One batch: the reply of a call or a ClientOps signal. Serials grow by one per batch of a
// session.
struct OpBatch {
  uint32_t serial = 0;
  std::vector<ClientOp> ops;

  friend bool operator==(const OpBatch&, const OpBatch&) = default;
};

// One step the addon takes on the input context, in order.
struct ClientAction {
  // deleteSurrounding: `length` characters from `cursor` characters after the caret (negative:
  // before it), as fcitx5's deleteSurroundingText takes them.
  enum class Type { commit, preedit, deleteSurrounding };
  Type type = Type::commit;
  std::string text;
  // Preedit: a byte offset on a character boundary of `text`, or -1 for no caret.
  int32_t cursor = -1;
  // Preedit: the composition as typed behind `text`; empty when the server did not say.
  std::string typed;
  uint32_t length = 0;

  friend bool operator==(const ClientAction&, const ClientAction&) = default;
};

// Whether a batch's commits reach the field.
enum class CommitPolicy {
  apply,
  // Commits are left out and only their clearing of the preedit stays. For a field whose shown
  // preedit was already committed (by fcitx5 on focus-out, or by a client that commits its own
  // preedit: Qt does on focus-out and on reset), where committing again would type the text
  // twice; and for a field without the focus, where a commit could land in another widget.
  leaveOut,
  // Commits and preedits are both left out: for a focus-out of a client that commits its own
  // preedit, which may hear of the focus change after fcitx5 does (fcitx5 takes the focus from a
  // field as soon as another one takes it). A preedit cleared from here first would leave that
  // client nothing to commit; it clears its preedit itself when it commits it.
  leaveToClient,
};

// The caret of a preedit op as the input context takes it: a negative cursor means no caret;
// one past the end or inside a multi-byte character is read as the end of the text. Pure.
[[nodiscard]] int32_t preeditCaret(std::string_view text, int32_t cursor);

// One run of a preedit as the input context shows it. A client that commits its preedit by
// itself (on focus-out, on a click elsewhere) leaves out the runs that are not `committed`.
struct PreeditRun {
  std::string text;
  bool committed = true;

  friend bool operator==(const PreeditRun&, const PreeditRun&) = default;
};

// Splits the preedit `shown` so that its committed runs spell the composition as `typed`: the
// characters of `shown` that `typed` does not hold at that point (syllable separators) are left
// out of the commit, the first match winning. When `typed` is empty (not known) `shown` is
// committed whole. When `shown` does not hold the characters of `typed` in order, none of it is
// committed: whoever ends the composition then commits `typed` itself. Pure.
[[nodiscard]] std::vector<PreeditRun> preeditRuns(std::string_view shown, std::string_view typed);

// What a client that commits its preedit by itself commits: the committed runs, joined. Pure.
[[nodiscard]] std::string commitForm(const std::vector<PreeditRun>& runs);

// Orders the batches of one session. Commits are applied from every batch, in the order the
// batches are handled. A preedit (shown or cleared) is applied only from a batch whose serial is
// at least that of the last preedit applied, so a signal overtaken by a later reply cannot bring
// back an older preedit. A commit replaces the preedit: a batch whose commit is not followed by a
// preedit op of its own clears the preedit, under the same serial rule. Deletions around the
// caret follow the commits' policy and leave the preedit alone; one of no characters, or of more
// than the protocol's cursor can count, is skipped. Ops of unknown kinds are skipped.
//
// The composition as typed is kept under the same serial rule (a server sends it when it
// changes, after the batch's other ops) and goes with every preedit planned from then on.
//
// Serials are compared with wrap-around (a difference below 2^31 counts as newer).
//
// Threads: one thread; pure apart from its own state.
class OpSequencer {
 public:
  [[nodiscard]] std::vector<ClientAction> plan(const OpBatch& batch, CommitPolicy policy);

  // The server started over (a new process): its serials count from the start again, and it
  // composes nothing yet.
  void restart() {
    lastPreeditSerial_.reset();
    composition_.clear();
  }

  // The composition as typed, as the server last said; empty when none (or never said).
  [[nodiscard]] const std::string& composition() const { return composition_; }
  // The addon ended the composition itself.
  void forgetComposition() { composition_.clear(); }

 private:
  std::optional<uint32_t> lastPreeditSerial_;
  std::string composition_;
};

}  // namespace torvik::fcitx5
