#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Candidates/Candidate.h"

namespace torvik {

// One answer of the engine for the current input. Deliberately without ==: callers compare the
// fields they care about.
struct CompositionResult {
  std::vector<Candidate> candidates;  // best first
  std::string preedit;                // the typed input as the engine segmented it
  std::optional<int64_t> bestScore;   // score of the best decoded path, absent when there was none

  // No candidates, empty preedit, no best score: what a session holds while nothing is typed.
  // Constant-initialised, so it is safe to read from other static initialisers.
  static const CompositionResult empty;
};

}  // namespace torvik
