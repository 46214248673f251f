#pragma once

// One beam search over a lattice: the state its steps share and the steps themselves, in the
// order Decoder::searchBeams() runs them. A search is made, run and dropped inside one call;
// nothing of it outlives the call but the memo it leaves in the engine's caches.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IMECore/Engine/Decoder.h"
#include "IMECore/Engine/KeyLayout.h"

namespace torvik {
namespace beam {

// The search's window characters (see decoder::kNoWindowChar): short ones packed, longer ones by
// index into `longChars`, which the memo keeps with the states that name them.
class WindowChars {
 public:
  uint32_t id(std::string_view c) {
    if (!c.empty() && c.size() <= 4 && static_cast<unsigned char>(c[0]) != 0xFF) {
      uint32_t out = 0;
      bool clean = true;
      for (size_t i = 0; i < c.size(); ++i) {
        const auto byte = static_cast<unsigned char>(c[i]);
        clean = clean && byte != 0;
        out |= uint32_t{byte} << (8 * i);
      }
      if (clean) return out;
    }
    return longId(c);
  }
  uint32_t idOrNone(const std::optional<std::string>& c) {
    return c ? id(*c) : decoder::kNoWindowChar;
  }

  // The text of `c`; a packed character is spelled into `buffer`.
  std::optional<std::string_view> text(uint32_t c, std::array<char, 4>& buffer) const {
    if (c == decoder::kNoWindowChar) return std::nullopt;
    if ((c & 0xFF) == 0xFF) return std::string_view(longChars[c >> 8]);
    size_t size = 0;
    for (; c != 0; c >>= 8) buffer[size++] = static_cast<char>(c & 0xFF);
    return std::string_view(buffer.data(), size);
  }

  std::vector<std::string> longChars;

 private:
  uint32_t longId(std::string_view c);
};

// The search's own values settled from the engine's mode before it starts: the widths and reserves
// are the layout's unless the input is abbreviation-heavy (the step weights come from
// Decoder::stepWeights()).
struct ModeValues : SearchShape {
  bool fineKey = false;
  bool wholeWords = false;
  bool charModel = false;
};

using ChatLeads = std::vector<const std::set<std::string, std::less<>>*>;

}  // namespace beam

struct Decoder::BeamSearch {
  using Beam = std::vector<BeamState>;
  using PrunedEdge = decoder::PrunedEdge;
  using GroupPointer = std::shared_ptr<const decoder::PrunedGroup>;

  // Settles the mode's weights and widths and reads the well-formed input edges (only the forced
  // words when the context forces a path before pruning).
  BeamSearch(const Decoder& engine, DecodeContext& ctx, EngineCaches& caches,
             const std::vector<std::vector<Edge>>& lattice, int64_t n,
             const std::shared_ptr<const BigramModel>& bigram);

  // The steps, in order. The two that return false stopped on a cancelled request; the search
  // then has no answer and leaves no memo.
  void findMemo(bool incremental, const std::optional<std::string>& memoKey);
  [[nodiscard]] bool pruneLattice();
  void keepForcedEdgesOnly();
  void collectWholeWords();
  void resumeFromMemo();
  void plantRoot();
  void settleCeilings();
  [[nodiscard]] bool extendAll();
  [[nodiscard]] std::vector<ScoredPath> answer(std::vector<TypoSidePath>* sidePaths) const;
  void storeMemo(const std::optional<std::string>& memoKey);

 private:
  // The per-position lists pruning reuses from one start position to the next.
  struct PruneScratch;
  // What every extension from one state shares: the state, the edge that led to it and the word
  // facts of that edge (or of the left context at the root).
  struct From;

  void groupByEnd(size_t p, PruneScratch& scratch);
  void admitEdges(size_t p, PruneScratch& scratch);
  void remapMemoEdges(size_t p);
  void closeBeam(size_t q);
  void settleEdgeBonuses(size_t p);
  void extendState(size_t p, size_t i);
  // The steps of one extension run for every state and edge; they are inline (defined in
  // BeamSearch.cpp, the only file that calls them) so that splitting them out costs no calls.
  inline void extendOverEdges(const From& from, size_t p);
  [[nodiscard]] inline bool changesNothing(const From& from, const PrunedEdge& e, bool typo,
                                           int64_t bound) const;
  [[nodiscard]] inline int64_t pairTerm(const From& from, const PrunedEdge& e) const;
  [[nodiscard]] inline int64_t charSum(uint32_t (&window)[3], const std::vector<uint32_t>& han,
                                       int64_t innerScore, bool atEnd) const;
  [[nodiscard]] inline int64_t charTermCeiling(const PrunedEdge& e, bool atEnd) const;
  inline void admit(const BeamState& x, size_t end, bool sideOnly);
  inline void insertMain(Beam& target, Beam& side, const BeamState& x) const;
  inline void trimNineKey(Beam& target) const;

  const Decoder& engine;
  DecodeContext& ctx;
  EngineCaches& caches;  // the engine's, for the beam and lead memos
  const int64_t n;
  const size_t positions;
  const std::shared_ptr<const BigramModel>& bigram;
  const StepWeights step;
  const beam::ModeValues mode;
  const bool withContext;
  std::vector<std::vector<const Edge*>> input;

  // The memo of the previous search, when one applies, and the fingerprint it must match.
  bool memoApplies = false;
  BeamConfig config;
  std::vector<std::shared_ptr<const BigramModel>> models;
  std::vector<std::shared_ptr<const void>> sources;
  const BeamMemo* memo = nullptr;
  beam::WindowChars windowChars;

  // The pruned lattice: its groups by start position, every position's admitted edges group after
  // group, the first position a new or changed group could reach (`limit`) and where each memo
  // edge below it lies now (`remap`).
  std::vector<std::vector<GroupPointer>> groups;
  std::vector<std::vector<const PrunedEdge*>> pruned;
  int64_t limit = 0;
  std::vector<std::vector<int64_t>> remap;
  std::set<std::string, std::less<>> wholeWords;

  // The beams: main states by score, then the side list, which stays apart in `sides` until the
  // search reaches the beam's position.
  std::vector<Beam> beams;
  std::vector<Beam> sides;
  beam::ChatLeads rootChatLeads;
  // The bonuses of the position being extended, one per pruned edge (settleEdgeBonuses()).
  struct EdgeBonus {
    int64_t longWord = 0;
    bool wholeWord = false;
    int64_t particle = 0;
  };
  std::vector<EdgeBonus> bonuses;
  int64_t resume = 1;
  uint32_t endMarker = 0;
  int64_t endMarkerUnigram = 0;

  // The ceilings that let a hopeless step skip its table searches.
  bool triples = false;
  std::optional<int64_t> charCeiling;
  bool boundable = false;
  int64_t pairCeiling = 0;
};

}  // namespace torvik
