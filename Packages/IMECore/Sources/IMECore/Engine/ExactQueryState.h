#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IMECore/Candidates/Candidate.h"
#include "IMECore/Candidates/Edge.h"
#include "IMECore/Engine/DecoderTypes.h"
#include "IMECore/Engine/TextSet.h"

namespace torvik {

// The working state of one exact query, handed from step to step of its assembly: the sentence
// steps, the word candidates and the late insertions all add to it. A plain value owned by the
// running PinyinEngine::queryExact() call; nothing in it refers to engine storage.
struct ExactQueryState {
  std::string input;                 // the text given to queryExact(), as typed
  std::vector<std::string> letters;  // the cleaned letters, one per element
  std::set<int64_t> forced;          // forced syllable boundaries
  int64_t n = 0;                     // letter count: what every whole-input candidate consumes
  std::string raw;                   // the letters joined
  decoder::Lattice lattice;          // edges per start position, and the segmentation tokens
  std::vector<decoder::ScoredPath> paths;        // the decoded sentences, best first
  std::vector<Edge> best;                        // the edges of the first path; empty without paths
  std::vector<decoder::TypoSidePath> sidePaths;  // the decoder's typo side paths, taken over
  bool abbrHeavy = false;                        // the input is mostly bare initials
  bool longSentence = false;                     // the best sentence is long enough to stand alone
  std::optional<Candidate> literalSentence;      // held back for its late insertion
  std::vector<Candidate> fullAlternatives;       // pending, released among the whole-input words
  std::vector<Candidate> candidates;             // the answer so far, in order
  TextSet seen;                                  // every text placed so far
};

}  // namespace torvik
