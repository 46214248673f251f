#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Candidates/Edge.h"
#include "IMECore/Pinyin/Pinyin.h"

namespace torvik {

class BigramModel;

// The records the decoder's steps hand each other: word hits, touch hints, scored paths and the
// beam search's states and memo. Plain values; the engine names each of them as its own nested
// type as well (PinyinEngine::Hit …).
namespace decoder {

// One candidate word for a stretch of typed letters, before it becomes a lattice edge.
struct Hit {
  std::string word;
  std::vector<std::string> syllables;
  int64_t score = 0;
  int64_t predict = 0;  // prediction cost kept apart from the score (completed prefixes)
  bool edit = false;
  bool accent = false;
  int8_t subAt = -1;  // position in the span of a neighbour-key substitution, -1 when none
  uint8_t subTo = 0;  // ASCII letter put there, 0 when none

  friend bool operator==(const Hit&, const Hit&) = default;
};

// The lattice edge of `hit` over [start, end): its word, reading and score, not predicted and
// without costs; each kind of edge adds its own penalty, late cost or side flag.
inline Edge hitEdge(const Hit& hit, int64_t start, int64_t end) {
  return Edge{.start = start,
              .end = end,
              .word = hit.word,
              .syllables = hit.syllables,
              .score = hit.score,
              .predicted = false,
              .penalty = 0,
              .lateCost = 0,
              .sideOnly = false};
}

// The neighbouring key a touch landed close to, for one typed letter.
struct TouchHint {
  std::string alt;  // one character
  double closeness = 0;

  friend bool operator==(const TouchHint&, const TouchHint&) = default;
};

// A typo path kept beside the beam.
struct TypoSidePath {
  int64_t score = 0;
  std::vector<Edge> path;
  bool typo = false;
  bool extra = false;
};

// What may stand at one syllable position of an abbreviated span.
struct TokenMatcher {
  std::vector<std::string> variants;  // ASCII spellings: the typed text first, then fuzzy ones
  bool allowPrefix = false;           // a syllable may be longer than the variant
  bool isFull = false;                // the typed token is a whole syllable
  int64_t predictPenalty = 12000;     // the cost of completing a whole syllable typed in part

  friend bool operator==(const TokenMatcher&, const TokenMatcher&) = default;
};

// The word lattice of one input: `edges[k]` holds the edges that start at letter k.
struct Lattice {
  std::vector<std::vector<Edge>> edges;
  std::vector<PinyinToken> tokens;

  friend bool operator==(const Lattice&, const Lattice&) = default;
};

// The words of `path` written together: the text its sentence commits.
inline std::string pathText(std::span<const Edge> path) {
  std::string out;
  for (const auto& edge : path) out += edge.word;
  return out;
}

// Whether every edge of `path` carries syllables (true for an empty path).
inline bool isSpelled(std::span<const Edge> path) {
  return std::all_of(path.begin(), path.end(),
                     [](const Edge& edge) { return !edge.syllables.empty(); });
}

// Whether `path` is spelled and its syllables, joined without separators, are exactly `raw`: a
// path with the same letters reached through a typo or a fuzzy reading is not literal.
inline bool isLiteral(std::span<const Edge> path, std::string_view raw) {
  if (!isSpelled(path)) return false;
  std::string letters;
  for (const auto& edge : path) {
    for (const auto& syllable : edge.syllables) letters += syllable;
  }
  return letters == raw;
}

// One decoded sentence: its score (higher is better) and its edges in reading order. Lists of
// paths are ordered best first.
struct ScoredPath {
  int64_t score = 0;
  std::vector<Edge> path;

  friend bool operator==(const ScoredPath&, const ScoredPath&) = default;
};

// A character of the beam's window as a 32-bit value, so that states carry no strings: 0 for no
// character; a character of one to four bytes, none of them NUL and the first not 0xFF, packed low
// byte first; anything else (index << 8) | 0xFF into a table of longer characters that the search
// keeps (and its memo with it).
inline constexpr uint32_t kNoWindowChar = 0;

// The text of a window character; none for kNoWindowChar.
inline std::optional<std::string> windowCharText(uint32_t c,
                                                 const std::vector<std::string>& longChars) {
  if (c == kNoWindowChar) return std::nullopt;
  if ((c & 0xFF) == 0xFF) return longChars.at(c >> 8);
  std::string out;
  for (; c != 0; c >>= 8) out += static_cast<char>(c & 0xFF);
  return out;
}

// One partial path of the beam search. It does not hold its path: the path is rebuilt by
// following (`start`, `edge`) into the pruned lattice and `prev` into the beam at `start`.
struct BeamState {
  int64_t score = 0;
  uint32_t hash = 0;   // FNV-1a of the last word; at the root of the context word, or 0
  int64_t edge = -1;   // index in the pruned edges of `start`; -1 at the root
  int64_t start = -1;  // start position of that edge; -1 at the root
  int64_t prev = -1;   // index of the predecessor in the beam at `start`; -1 at the root
  // The last three Han characters of the running sentence, c2 the latest; "^" marks the start.
  // Each is a WindowChar of the search's character table (kNoWindowChar for none).
  uint32_t c0 = 0;
  uint32_t c1 = 0;
  uint32_t c2 = 0;
  bool typo = false;   // the path holds at least one typo edge
  bool extra = false;  // the state lives in its position's side list, not in the main beam

  friend bool operator==(const BeamState&, const BeamState&) = default;
};

// Fingerprint of every setting that changes the scores of a beam search beyond its pruned
// lattice. Two searches may share beams only when their fingerprints are equal (doubles compared
// exactly, so a NaN weight never matches).
struct BeamConfig {
  std::vector<const BigramModel*> models;  // identities; null for an absent table
  std::vector<double> weights;
  std::vector<int64_t> integers;
  std::vector<bool> flags;
  std::string context;
  std::vector<std::string> contextChars;
  // Identities of the other sources an edge's pruning score reads (lexicon, cloud, user words …).
  std::vector<const void*> sources;

  friend bool operator==(const BeamConfig&, const BeamConfig&) = default;
};

// One admitted edge of a search's pruned lattice with everything the extensions need, computed
// once: the edge as the search scores it and its word facts.
struct PrunedEdge {
  Edge edge;  // score adjusted for the search, the word's inner chat-pair bonus included
  uint32_t hash = 0;
  bool typo = false;     // a typo edge
  bool reserve = false;  // admitted through a typo reserve
  int64_t characters = 0;
  std::vector<std::string> hanChars;  // empty when the character model is off
  int64_t innerCharScore = 0;
  std::vector<const std::set<std::string, std::less<>>*> chatLeads;
  std::vector<uint32_t> hanIds;  // hanChars as window characters
};

// The input edges of one start position that share an end, as pruning met them (how many, and a
// digest of all their fields in order), and the edges pruning admitted from them, best first. A
// search's pruned lattice lists these groups by start position and then by end; a later search
// shares a group whose input repeats it.
struct PrunedGroup {
  int64_t end = 0;
  int64_t count = 0;
  uint64_t digest = 0;
  std::vector<PrunedEdge> edges;
};

// A finished beam search, kept so that the next search over a longer input can resume.
struct BeamMemo {
  BeamConfig config;
  // The tables whose identities `config` holds, kept alive so no other table can take an
  // identity while the memo exists.
  std::vector<std::shared_ptr<const BigramModel>> models;
  // The sources whose identities `config` holds, kept alive for the same reason.
  std::vector<std::shared_ptr<const void>> sources;
  // The pruned lattice, one list of groups per start position (its size is that search's letter
  // count). A state's edge index counts through its start position's groups in order.
  std::vector<std::vector<std::shared_ptr<const PrunedGroup>>> pruned;
  // All n + 1 beams at the end of the search, side states included.
  std::vector<std::vector<BeamState>> beams;
  // The longer window characters those states name, by index.
  std::vector<std::string> longChars;
};

// A word learned by the user, as cache invalidation sees it.
struct LearnedItem {
  std::string text;
  std::vector<std::string> syllables;
};

// One reading of the nine-key syllable strip: the letters shown, how many raw characters it
// covers, and the position among the raw characters (apostrophes not counted) where it starts.
struct T9PinyinChoice {
  std::string text;
  int64_t length = 0;
  int64_t at = 0;

  friend bool operator==(const T9PinyinChoice&, const T9PinyinChoice&) = default;
};

}  // namespace decoder
}  // namespace torvik
