#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvik {

// One word span of a decoder lattice. Positions are in the units of the lattice that built the
// edge (letters, keys or digits); the meaning of the costs and flags belongs to the lattice builder
// and the decoder's ranking. A plain value: copy it freely, compare it with ==.
struct Edge {
  int64_t start = 0;  // first unit of the span
  int64_t end = 0;    // one past the last unit of the span
  std::string word;
  std::vector<std::string> syllables;  // one per character of `word`
  int64_t score = 0;
  bool predicted = false;  // the word runs past the typed input
  int64_t penalty = 0;     // above 0 marks a typo, edit or accent correction
  int64_t lateCost = 0;    // subtracted by the ranking after decoding
  bool sideOnly = false;

  friend bool operator==(const Edge&, const Edge&) = default;
};

}  // namespace torvik
