#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "IMECore/Cloud/CloudLexicon.h"
#include "IMECore/Engine/DecoderText.h"
#include "IMECore/Engine/PinyinEngine.h"
#include "IMECore/Engine/Saturating.h"
#include "IMECore/NeuralLM/NeuralLM.h"
#include "IMECore/Text/Text.h"

namespace torvik {
namespace {

struct RankedWord {
  const Edge* edge = nullptr;
  int64_t end = 0;
  int64_t rank = 0;
  bool plain = false;  // neither corrected nor charged a late cost
  size_t group = 0;    // index of its WordGroup, once the groups are made
};

// A word is told apart from its typo twins by where it ends and what it says.
struct WordKey {
  int64_t end = 0;
  std::string_view word;

  friend bool operator==(const WordKey&, const WordKey&) = default;
};

// The distinct keys of a query's words numbered in one open-addressed table, so that grouping a
// few hundred words allocates twice instead of once per word.
class WordKeyIndex {
 public:
  explicit WordKeyIndex(size_t capacity)
      : slots_(std::bit_ceil(std::max<size_t>(16, 2 * capacity)), kEmpty) {
    keys_.reserve(capacity);
  }

  // The number of `key`, given the next number when it is new.
  size_t number(const WordKey& key) {
    size_t& slot = slots_[probe(key)];
    if (slot == kEmpty) {
      slot = keys_.size();
      keys_.push_back(key);
    }
    return slot;
  }
  [[nodiscard]] std::optional<size_t> find(const WordKey& key) const {
    const size_t slot = slots_[probe(key)];
    if (slot == kEmpty) return std::nullopt;
    return slot;
  }
  [[nodiscard]] size_t size() const { return keys_.size(); }

 private:
  static constexpr size_t kEmpty = std::numeric_limits<size_t>::max();

  // The slot holding `key`, or the empty one where it would go. The table is never more than
  // half full, so a free slot always ends the walk.
  [[nodiscard]] size_t probe(const WordKey& key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = (std::hash<std::string_view>{}(key.word) ^
                (static_cast<size_t>(key.end) * 0x9E3779B97F4A7C15ULL)) &
               mask;
    while (slots_[i] != kEmpty && keys_[slots_[i]] != key) i = (i + 1) & mask;
    return i;
  }

  std::vector<size_t> slots_;
  std::vector<WordKey> keys_;
};

// What the typo gate knows about the words of one end and text.
struct WordGroup {
  // The best rank among them, and among the corrected ones.
  int64_t best = std::numeric_limits<int64_t>::min();
  std::optional<int64_t> bestCorrection;
  bool hasExact = false;  // one of them is uncorrected
  bool allowed = false;   // corrected only, and a near-best one-word sentence spells it
};

bool isCorrection(const Edge& edge) { return edge.penalty > 0; }

bool onlyHan(std::string_view word) {
  const auto scalars = text::scalars(word);
  return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(),
                                         [](char32_t c) { return c >= 0x3400 && c <= 0x9FFF; });
}

Candidate wordCandidate(const Edge& edge) {
  Candidate out{edge.word, edge.end, edge.syllables, Candidate::Kind::word, edge.score};
  if (isCorrection(edge)) out.comment = "纠错";
  return out;
}

template <typename Map>
void keepHighest(Map& map, const typename Map::key_type& key, int64_t rank) {
  auto [it, inserted] = map.emplace(key, rank);
  if (!inserted) it->second = std::max(it->second, rank);
}

}  // namespace

bool PinyinEngine::isPersonalWord(const Edge& edge) const {
  if (edge.syllables.empty() || text::characterCount(edge.word) < 2) return false;
  const std::string code = decoder::joined(edge.syllables, "");
  if (builtinWeight(edge.word, code)) return false;
  return !(cloud_ && cloud_->weight(edge.word, code));
}

std::vector<std::pair<double, double>> PinyinEngine::wordContinuationLogProbs(
    const NeuralLM& lm, std::string_view context, const std::vector<std::string>& words) {
  std::vector<std::pair<double, double>> out;
  out.reserve(words.size());
  for (const auto& p : lm.continuationLogProbs(context, words, caches_.forwardStates)) {
    out.emplace_back(p.cond, p.uncond);
  }
  return out;
}

void PinyinEngine::addWordCandidates(DecodeContext& ctx, ExactQueryState& state) {
  const int64_t n = state.n;
  const auto& tokens = state.lattice.tokens;
  const auto& paths = state.paths;

  // Collecting and ranking the words that start at the first letter.
  std::vector<int64_t> ends;
  ends.reserve(tokens.size());
  for (const auto& token : tokens) ends.push_back(token.end);
  std::vector<RankedWord> words;
  if (!state.lattice.edges.empty()) {
    const auto& first = state.lattice.edges.front();
    words.reserve(first.size());
    for (const Edge& edge : first) {
      if (edge.syllables.empty() || edge.sideOnly ||
          std::find(ends.begin(), ends.end(), edge.end) == ends.end()) {
        continue;
      }
      words.push_back({.edge = &edge,
                       .end = edge.end,
                       .rank = saturating::add(rankScore(ctx, edge), contextScore(ctx, edge)),
                       .plain = edge.penalty <= 0 && edge.lateCost <= 0});
    }
  }

  if (hasLeftContext() && ctxNeuralWeight > 0 && nlm && !ctx.rerankSuspended &&
      !ctx.deferNeuralRerank) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < words.size(); ++i) {
      const Edge& e = *words[i].edge;
      if (e.end == n && e.penalty == 0 && e.lateCost == 0 && onlyHan(e.word)) chosen.push_back(i);
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](size_t a, size_t b) { return words[a].rank > words[b].rank; });
    chosen.resize(
        std::min<size_t>(chosen.size(), static_cast<size_t>(std::max<int64_t>(0, ctxNeuralTopK))));
    if (chosen.size() >= 2) {
      std::vector<std::string> texts;
      texts.reserve(chosen.size());
      for (const size_t i : chosen) texts.push_back(words[i].edge->word);
      std::string context;
      for (const auto& c : ctxChars) context += c;
      const auto probs = wordContinuationLogProbs(*nlm, context, texts);
      for (size_t k = 0; k < chosen.size() && k < probs.size(); ++k) {
        const double gain = ctxNeuralWeight * 1000.0 * (probs[k].first - probs[k].second);
        // A model that gives no usable number leaves the word where the rank put it.
        if (!std::isfinite(gain)) continue;
        auto& rank = words[chosen[k]].rank;
        rank = saturating::add(rank, truncatedInt(gain));
      }
    }
  }

  const bool singleFull = tokens.size() == 1 && tokens.front().isFullSyllable;
  std::stable_sort(words.begin(), words.end(), [&](const RankedWord& a, const RankedWord& b) {
    if (a.end != b.end) return a.end > b.end;
    if (singleFull && a.plain != b.plain) return a.plain;
    return a.rank > b.rank;
  });

  // Preparing the gate.
  const auto& prefixes = Pinyin::prefixes();
  const auto fullOrPrefix = [&](const PinyinToken& t) {
    return t.isFullSyllable || prefixes.contains(t.text);
  };
  bool gate = typoGate && !legacyMode;
  if (gate) {
    if (typoGateAbbr) {
      gate = std::all_of(tokens.begin(), tokens.end(), fullOrPrefix);
    } else {
      for (size_t i = 0; i < tokens.size() && gate; ++i) {
        gate = i + 1 < tokens.size() ? tokens[i].isFullSyllable : fullOrPrefix(tokens[i]);
      }
    }
  }

  // The gate and the soft admission compare a correction with the best rank among the words of
  // its end and text, so each word learns its group once instead of keying every lookup anew.
  WordKeyIndex groupOf(gate || typoGateSoft ? words.size() : 0);
  std::vector<WordGroup> groups;
  if (gate || typoGateSoft) {
    groups.reserve(words.size());
    for (auto& w : words) {
      w.group = groupOf.number(WordKey{w.end, w.edge->word});
      if (w.group == groups.size()) groups.emplace_back();
      groups[w.group].best = std::max(groups[w.group].best, w.rank);
    }
  }

  std::map<int64_t, int64_t> bestByEnd;
  bool oneSyllableGuard = false;
  if (gate) {
    for (const auto& w : words) {
      WordGroup& group = groups[w.group];
      if (w.edge->penalty > 0) {
        group.bestCorrection = std::max(group.bestCorrection.value_or(w.rank), w.rank);
      }
      if (w.edge->penalty == 0) {
        keepHighest(bestByEnd, w.end, w.rank);
        group.hasExact = true;
      }
    }
    if (!paths.empty()) {
      int64_t reference = paths.front().score;
      if (typoGateIgnorePersonal) {
        for (const auto& entry : paths) {
          const bool personal = std::any_of(entry.path.begin(), entry.path.end(),
                                            [&](const Edge& e) { return isPersonalWord(e); });
          if (!personal) {
            reference = entry.score;
            break;
          }
        }
      }
      for (const auto& entry : paths) {
        if (saturating::sub(reference, entry.score) > typoGatePathMargin) continue;
        if (entry.path.size() != 1) continue;
        // A one-word sentence that only a correction spells lets that correction through.
        const auto found = groupOf.find(WordKey{n, entry.path.front().word});
        if (!found) continue;
        WordGroup& group = groups[*found];
        if (!group.hasExact && group.bestCorrection) group.allowed = true;
      }
    }
    oneSyllableGuard =
        tokens.size() == 1 && fixSingleSyllableExtra > 0 && tokens.front().isFullSyllable;
  }

  const bool soft = typoGateSoft && !oneSyllableGuard;

  int64_t admitted = 0;
  const auto staysInPlace = [&](const RankedWord& w) {
    const Edge& edge = *w.edge;
    if (!gate || edge.penalty < 1) return true;
    if (admitted >= typoGateMax) return false;
    const auto b = bestByEnd.find(edge.end);
    const std::optional<int64_t> r = groups[w.group].bestCorrection;
    bool admit = false;
    if (oneSyllableGuard) {
      admit = b != bestByEnd.end() && r && *r >= saturating::add(b->second, fixSingleSyllableExtra);
    } else if (edge.end == n && groups[w.group].allowed) {
      admit = true;
    } else {
      admit = b != bestByEnd.end() && r && *r >= saturating::sub(b->second, typoGateMargin);
    }
    if (admit) ++admitted;
    return admit;
  };

  state.candidates.reserve(state.candidates.size() + state.fullAlternatives.size() + words.size());
  state.seen.reserve(state.seen.size() + state.fullAlternatives.size() + words.size());
  // Builds the candidate only for a text that is taken, which most repeated corrections are not.
  const auto place = [&](const Edge& edge) {
    if (admits(state, edge.word)) state.candidates.push_back(wordCandidate(edge));
  };

  struct Pending {
    int64_t end = 0;
    int64_t rank = 0;
    const Edge* edge = nullptr;
  };
  std::vector<Pending> pending;
  int64_t softAdmitted = 0;
  std::vector<const Edge*> deferred;

  const auto flushPending = [&](std::optional<int64_t> beforeEnd, std::optional<int64_t> rank) {
    while (!pending.empty() && std::ssize(state.candidates) >= typoGateSoftMinIndex) {
      const Pending& first = pending.front();
      if (beforeEnd) {
        if (first.end < *beforeEnd) break;
        if (first.end == *beforeEnd && rank && first.rank < *rank) break;
      }
      const Edge* edge = first.edge;
      pending.erase(pending.begin());
      place(*edge);
    }
  };
  const auto flushCompleteAlternatives = [&] {
    for (auto& alternative : state.fullAlternatives) add(state, std::move(alternative));
    state.fullAlternatives.clear();
  };

  // Placing the longer and whole-input words.
  std::map<int64_t, int64_t> countByEnd;
  int64_t completeCount = 0;
  for (const auto& w : words) {
    const Edge& edge = *w.edge;
    if (edge.end != n && edge.syllables.size() < 2) continue;
    if (edge.end < n || completeCount > 3) flushCompleteAlternatives();
    const int64_t placedHere = countByEnd[edge.end];
    if (edge.end < n && placedHere >= 24) continue;
    std::optional<int64_t> s;
    if (soft) s = groups[w.group].best;
    if (staysInPlace(w)) {
      if (soft) flushPending(edge.end, s);
      countByEnd[edge.end] = placedHere + 1;
      place(edge);
      if (edge.end == n) ++completeCount;
      continue;
    }
    if (soft && softAdmitted < typoGateSoftMax && s) {
      const auto b = bestByEnd.find(edge.end);
      const int64_t reference = b != bestByEnd.end() ? b->second : *s;
      if (*s >= saturating::sub(reference, typoGateSoftMargin)) {
        pending.push_back({edge.end, saturating::sub(*s, typoGateSoftPenalty), &edge});
        ++softAdmitted;
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
          if (a.end != b.end) return a.end > b.end;
          return a.rank > b.rank;
        });
        continue;
      }
    }
    deferred.push_back(&edge);
  }
  flushCompleteAlternatives();
  if (soft) {
    flushPending(std::nullopt, std::nullopt);
    for (const auto& p : pending) place(*p.edge);
    pending.clear();
  }

  // Placing the one-syllable partial words.
  std::vector<const RankedWord*> partial;
  for (const auto& w : words) {
    if (w.edge->syllables.size() == 1 && w.end < n) partial.push_back(&w);
  }
  std::stable_sort(partial.begin(), partial.end(), [](const RankedWord* a, const RankedWord* b) {
    if (a->end != b->end) return a->end > b->end;
    return a->edge->score > b->edge->score;
  });
  for (const RankedWord* w : partial) {
    if (staysInPlace(*w)) {
      place(*w->edge);
    } else {
      deferred.push_back(w->edge);
    }
  }

  // Deferred corrections.
  if (!oneSyllableGuard && typoGateKeep > 0) {
    const size_t keep = std::min(deferred.size(), static_cast<size_t>(typoGateKeep));
    for (size_t i = 0; i < keep; ++i) place(*deferred[i]);
  }
}

}  // namespace torvik
