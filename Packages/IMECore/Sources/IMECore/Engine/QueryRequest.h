#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IMECore/Candidates/CompositionResult.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/EngineCancellationToken.h"

namespace torvik {

// What one query asks of the engine: the input and everything that holds for this query only.
// The engine's tuning, data and left context are not part of it; they are read as they stand when
// the query runs. A plain value.
struct QueryRequest {
  enum class Mode : uint8_t {
    pinyin,   // 26-key full pinyin: the corrected composition and the post stages
    nineKey,  // keypad digits (letters where the reading was fixed): the nine-key composition and
              // the syllable strip
  };

  // As typed: letters or keypad digits, apostrophes as syllable separators.
  std::string input = {};
  Mode mode = Mode::pinyin;
  // One hint (or none) per letter of `input`, apostrophes not counted; empty for none. The 26-key
  // lattice lowers or raises the cost of neighbouring-key typo edges by them.
  std::vector<std::optional<decoder::TouchHint>> touchHints = {};
  // Whether the 26-key lattice may hold typo edges (as `latticeTypos` allows) and whether the
  // sentences may hold back full alternatives (as `fullAlternativeCandidates` allows). Input
  // converted from double pinyin has exact keys and asks for neither.
  bool typoEdges = true;
  bool alternatives = true;
  // A quick pass that leaves the neural rerank (and what depends on it) to a later full pass.
  bool deferNeuralRerank = false;
  // The token that may cancel the query from another thread; none: it runs to its end.
  std::shared_ptr<EngineCancellationToken> cancellation = nullptr;
};

// What one query answered.
struct QueryOutcome {
  // The composition; CompositionResult::empty when cancelled.
  CompositionResult result = {};
  // A nine-key query's syllable strip; empty for other modes and when cancelled.
  std::vector<decoder::T9PinyinChoice> t9Choices = {};
  // The token stopped the query: nothing in this outcome may be shown.
  bool cancelled = false;
};

}  // namespace torvik
