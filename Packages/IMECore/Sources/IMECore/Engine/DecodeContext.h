#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCancellationToken.h"
#include "IMECore/Engine/KeyLayout.h"
#include "IMECore/Engine/QueryRequest.h"

namespace torvik {

// One recorded decode (kept while the engine's `recordPaths` switch is on), for the diagnostics
// that search its lattice again: the texts of its paths, the span keys ("start-end-word") of its
// best path and of every lattice edge, the lattice itself, its length, its best score (0 without
// a path) and the road it travelled.
struct RecordedDecode {
  std::vector<std::string> pathTexts;
  std::vector<std::string> bestSpans;
  std::set<std::string> edgeKeys;
  std::vector<std::vector<Edge>> edges;
  int64_t n = 0;
  int64_t bestScore = 0;
  KeyLayout::Road road = KeyLayout::Road::fullPinyin;

  friend bool operator==(const RecordedDecode&, const RecordedDecode&) = default;
};

// Whether one request has been cancelled, as its check points see it: the first check that finds
// the token cancelled marks the request, and it stays marked. Without a token it never is.
class RequestCancellation {
 public:
  RequestCancellation() = default;
  explicit RequestCancellation(std::shared_ptr<EngineCancellationToken> token)
      : token_(std::move(token)) {}

  // True when the token has been cancelled (then cancelled() is true from now on).
  [[nodiscard]] bool check() {
    if (token_ && token_->isCancelled()) cancelled_ = true;
    return cancelled_;
  }
  // Whether a check found the token cancelled.
  [[nodiscard]] bool cancelled() const { return cancelled_; }

 private:
  std::shared_ptr<EngineCancellationToken> token_;
  bool cancelled_ = false;
};

// The state of one query while it runs, handed by reference from step to step: what the request
// asked, the keyboard layout and mode the steps score in, the nine-key units being decoded, and
// what the search finds beside its paths. It lives as long as the query that made it; nothing of it
// outlives the query. The searches a correction runs on edited input get contexts of their own
// (nested()), sharing the request and its cancellation.
//
// A default context is a plain full-pinyin query that cannot be cancelled, for direct calls.
//
// Threads: the engine's thread; the token inside may be cancelled from any thread.
class DecodeContext {
 public:
  DecodeContext() : cancellation_(std::make_shared<RequestCancellation>()) {}
  // The context of a query of `request` (its input is not copied: the query holds it).
  explicit DecodeContext(const QueryRequest& request)
      : touchHints(request.touchHints),
        typoEdges(request.typoEdges),
        alternatives(request.alternatives),
        deferNeuralRerank(request.deferNeuralRerank),
        layout_(&KeyLayout::forMode(request.mode)),
        cancellation_(std::make_shared<RequestCancellation>(request.cancellation)) {}
  // A plain full-pinyin query that `token` may cancel.
  explicit DecodeContext(std::shared_ptr<EngineCancellationToken> token)
      : cancellation_(std::make_shared<RequestCancellation>(std::move(token))) {}

  // A context for another query of the same request: the request's switches and cancellation,
  // the full-pinyin layout, every mode switch off and no findings.
  [[nodiscard]] DecodeContext nested() const {
    DecodeContext out;
    out.touchHints = touchHints;
    out.typoEdges = typoEdges;
    out.alternatives = alternatives;
    out.deferNeuralRerank = deferNeuralRerank;
    out.cancellation_ = cancellation_;
    return out;
  }

  // True when the request's token has been cancelled; from then on cancelled() is true for this
  // context and every context nested in the same request.
  [[nodiscard]] bool checkCancelled() { return cancellation_->check(); }
  [[nodiscard]] bool cancelled() const { return cancellation_->cancelled(); }

  // ---- What the request asked (QueryRequest) ----------------------------------------------------

  std::vector<std::optional<decoder::TouchHint>> touchHints;
  bool typoEdges = true;
  bool alternatives = true;
  bool deferNeuralRerank = false;

  // ---- The layout and mode the steps score in ------------------------------------------------

  // The keyboard the query was typed on: its tuning values and the stages only its road runs.
  [[nodiscard]] const KeyLayout& layout() const { return *layout_; }
  void setLayout(const KeyLayout& layout) { layout_ = &layout; }
  // The search over input made mostly of bare initials: wider beam, the `abbr…` values, 4-grams.
  bool abbrHeavy = false;
  // The searches of a correction: no neural rerank, no neural context.
  bool rerankSuspended = false;
  // The correction's forced split reads a bare "a", "e" or "o" as an initial.
  bool vowelAsInitial = false;
  // The nine-key units and forced boundaries being decoded (the lattice's keys).
  std::vector<std::string> t9Units;
  std::set<int64_t> t9Forced;
  // Whether the decode may be recorded (while the engine's `recordPaths` switch is on); a check
  // that must not disturb the record of the user's last decode turns it off.
  bool recordsDecode = true;
  // Diagnostics: the path (its characters) the search is asked to force, and how.
  std::optional<std::vector<std::string>> diagForce;
  int64_t diagForceMode = 0;

  // ---- Findings -------------------------------------------------------------------------------

  // The typo paths the last search kept beside its main paths (side paths first).
  std::vector<decoder::TypoSidePath> typoSidePaths;
  // The decode the last recording decode made, until the query that ran it keeps it in the
  // engine (which empties this); none while nothing is recorded.
  std::optional<RecordedDecode> recordedDecode;

 private:
  // Borrowed: the layouts are process-wide constants.
  const KeyLayout* layout_ = &KeyLayout::fullPinyin();
  std::shared_ptr<RequestCancellation> cancellation_;
};

}  // namespace torvik
